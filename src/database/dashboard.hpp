#pragma once
// The three counters the app opens with: own cards due, WaniKani reviews waiting and answers
// given today (since 00:00:00 UTC). Language "ja"; times compared as the stored RFC 3339 text.

#include <cstdint>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::database {

struct Dashboard {
  std::uint32_t native_due = 0;      // active own cards due at or before now
  std::uint32_t official_due = 0;    // official assignments available now and not completed locally
  std::uint32_t reviewed_today = 0;  // answers since the start of now's UTC day, up to now

  friend bool operator==(const Dashboard&, const Dashboard&) = default;
};

// Three counting queries under one lock, without a transaction; writes nothing. A count
// beyond 32 bits or any SQLite failure is the database error. Blocking: call from the pool.
Result<Dashboard> dashboard(Database& database, UtcTime now);

}  // namespace yarno::database
