#pragma once
// The four writes of AniList progress rows: the compare-and-set status write, the back-off
// after a failed AniList call, the provider cooldown, and the cooldown after a rate-limited
// manual retry. Store calls run on the blocking pool; a store failure ends the write silently
// (the row keeps what it had), since a lost compare-and-set is the normal sign that another
// writer settled the row first. Nothing here reaches the learner.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/progress_outbox.hpp"
#include "integrations/anilist/request_error.hpp"

namespace yarno::app::anilist_progress {

inline constexpr std::string_view kProvider = "anilist";

struct AnimeProgressRetry {
  std::int64_t delay_seconds = 0;
  bool rate_limited = false;
  friend bool operator==(const AnimeProgressRetry&, const AnimeProgressRetry&) = default;
};

struct RowStore {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<const Clock> clock;
};

// Writes the status and the given fields (absent ones as NULL) when the row is still as loaded.
asio::awaitable<void> mark_anilist_progress_outbox(RowStore store, database::AnimeProgressOutboxRecord row,
                                                   std::string status, std::optional<std::string> last_error,
                                                   std::optional<std::string> remote_state_json,
                                                   std::optional<UtcTime> next_attempt_at, bool count_attempt);

// "failed" with the error, the row's remote state kept, one attempt counted, the next attempt
// after the back-off; answers the back-off whether or not the write took.
asio::awaitable<AnimeProgressRetry> retry_anilist_progress_outbox(RowStore store, database::AnimeProgressOutboxRecord row,
                                                                  integrations::anilist::AniListRateLimit rate_limit,
                                                                  std::string last_error, bool rate_limited);

// The provider cools down for `delay_seconds`; its due-or-sooner open rows move to the end of it.
asio::awaitable<void> defer_due_anilist_progress_outbox(RowStore store, std::int64_t delay_seconds);

// The cooldown after a rate-limited manual retry: the retry-after clamped, else 60 s.
asio::awaitable<void> defer_anilist_progress_after_rate_limit(RowStore store,
                                                              integrations::anilist::AniListRateLimit rate_limit);

}  // namespace yarno::app::anilist_progress
