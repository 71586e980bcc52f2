#pragma once
// The local copy of a WaniKani download, written in one transaction: the due assignments with
// everything a review needs (an image-only radical's image address included), the learner's
// synonyms, the whole subject catalogue, the sync cursors, the settlement of uncertain review
// posts and the mastery transfer to own cards. Either all of it is stored or nothing is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::integrations::wanikani::provider {
struct OfficialSync;
}

namespace yarno::database {

// What a stored sync answers: the number of due items and the sync time as stored.
struct SyncReceipt {
  std::uint32_t imported = 0;
  std::string synced_at;
  friend bool operator==(const SyncReceipt&, const SyncReceipt&) = default;
};

// Stores the sync at `now`. Every official assignment is first closed locally; the due ones
// are written back open, unless a "submitted" post made at or after their availability
// already reached WaniKani. "ambiguous" posts are settled as "submitted" once WaniKani no
// longer lists their assignment as due for that review. Fails, storing nothing, with
// "provider unavailable" for a time text that does not read, the database error for a value
// a column refuses, and any error of the mastery transfer. Blocking: call from the pool.
Result<SyncReceipt> sync_wanikani(Database& database, const integrations::wanikani::provider::OfficialSync& sync,
                                  UtcTime now);

// The study-materials cursor the next download starts from; none before the first sync. A
// stored NULL is the database error.
Result<std::optional<std::string>> study_materials_cursor(Database& database);

// The readings a catalogue subject shows: a kana-only vocabulary without readings shows its
// characters (untrimmed) unless they are blank; everything else its readings unchanged.
std::vector<std::string> browse_wanikani_readings(std::string_view subject_type, std::string_view characters,
                                                  std::vector<std::string> readings);

}  // namespace yarno::database
