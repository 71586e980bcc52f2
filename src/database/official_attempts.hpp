#pragma once
// Official review attempts: each question reaches the learner through a 30-minute attempt
// with a companion row of miss counters seeded from its prompt. These run inside the caller's
// lock and transaction and never begin, commit or roll back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.hpp"
#include "database/official_review_records.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

inline constexpr auto kOfficialAttemptLifetime = std::chrono::seconds(1800);

// (all prompts of the session, the complete ones); a count beyond 32 bits is the database error.
Result<std::pair<std::uint32_t, std::uint32_t>> official_session_progress(Connection& connection,
                                                                         std::string_view session_uid);

// Opens an attempt for the session's prompt of `subject_uid` and `question` and answers its
// prompt. The caller vouches for the characters, type, ordering and due count; a missing
// prompt or session row is the database error.
Result<ReviewPrompt> create_official_attempt_for(Connection& connection, std::string_view session_uid,
                                                 std::string_view subject_uid, std::string_view characters,
                                                 const std::optional<std::string>& subject_type,
                                                 std::string_view question, OfficialReviewOrdering ordering,
                                                 std::uint32_t remaining, UtcTime now);

// The prompt of an existing attempt: the session's progress and its settings row (missing:
// the database error) with the given values.
Result<ReviewPrompt> official_prompt_for(Connection& connection, std::string_view session_uid,
                                         std::string attempt_uid, std::string_view characters,
                                         const std::optional<std::string>& subject_type, std::string_view question,
                                         OfficialReviewOrdering ordering, std::uint32_t remaining);

// Opens the attempt of the session's next askable prompt: pending, its item still open and
// not held by a "pending" or "ambiguous" post, smallest position first. None left: "invalid or
// expired review attempt".
Result<ReviewPrompt> create_next_official_attempt(Connection& connection, std::string_view session_uid,
                                                  OfficialReviewOrdering ordering, std::uint32_t remaining,
                                                  UtcTime now);

// The number of due, open official assignments with complete data at `now` (posts are not
// consulted).
Result<std::uint32_t> official_due_count(Connection& connection, std::string_view now_text);

}  // namespace yarno::database
