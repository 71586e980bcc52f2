#pragma once
// Study-time recording: every report of activity stretches the newest segment of that activity
// when its last activity lies at most 300 seconds back, or opens a new one, and leaves one
// pending sync operation for the segment. Also the current study-time account, the one row
// that ties recordings, statistics and the sync to the signed-in account.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

enum class StudyTimeActivity { Wanikani, YarnoCards, Immersion };

// "wanikani", "yarnoCards", "immersion": stored and sent as these texts.
std::string_view study_time_activity_text(StudyTimeActivity activity);

// Records a moment of `activity` at `now` for the current study-time account, language "ja".
// With `always_new` a new segment is opened even when the newest one is within the window.
// A newest segment that the account service marked deleted is never stretched (time put into
// it would count nowhere). Starts no transaction: the caller holds the lock and its
// transaction decides. Answers the uid of the segment that now holds the moment; a database
// failure is the database error.
Result<std::string> record_study_time_with_policy(Connection& connection, StudyTimeActivity activity, UtcTime now,
                                                  bool always_new);

// An immersion moment without a library episode, in a transaction of its own: stretched into
// the newest immersion segment when it is in the window, else a new one.
Status record_immersion_time(Database& database, UtcTime now);
// The same, always opening a new segment.
Status record_new_immersion_time_segment(Database& database, UtcTime now);
// An immersion moment of the library episode `episode_uid` (must be a UUID, else "invalid
// import" before the lock is taken). A newly opened segment gets the anime context of the
// episode's media link, when it has one; a stretched segment keeps the context it had.
Status record_anime_immersion_time(Database& database, std::string_view episode_uid, UtcTime now, bool always_new);

// True when the current study-time account is set and is `account_id`.
Result<bool> study_time_account_is(Database& database, std::int64_t account_id);
// Makes `account_id` (1 or more, else "unsupported database version" and nothing written) the
// current account: creates its cursor at 0 when it has none, and gives it every segment and
// outbox row recorded while nobody was signed in. Other accounts' rows are left alone.
Status select_study_time_account(Database& database, std::int64_t account_id);
// Nobody is the current account; every stored row stays.
Status clear_study_time_account(Database& database);

// Within a caller's lock: the current account's decimal text, or nothing.
Result<std::optional<std::string>> current_study_time_account_tx(Connection& connection);

}  // namespace yarno::database
