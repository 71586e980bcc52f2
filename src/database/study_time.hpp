#pragma once
// Study-time recording: every report of activity stretches the newest segment of that activity
// when its last activity lies at most 300 seconds back, or opens a new one, and leaves one
// pending sync operation for the segment. Runs inside the caller's transaction.

#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

enum class StudyTimeActivity { Wanikani, YarnoCards, Immersion };

// "wanikani", "yarnoCards", "immersion": stored and sent as these texts.
std::string_view study_time_activity_text(StudyTimeActivity activity);

// Records a moment of `activity` at `now` for the current study-time account, language "ja".
// With `always_new` a new segment is opened even when the newest one is within the window.
// Starts no transaction: the caller holds the lock and its transaction decides. Answers the uid
// of the segment that now holds the moment; a database failure is the database error.
Result<std::string> record_study_time_with_policy(Connection& connection, StudyTimeActivity activity, UtcTime now,
                                                  bool always_new);

}  // namespace yarno::database
