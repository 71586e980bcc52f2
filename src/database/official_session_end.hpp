#pragma once
// The loops an official review session leaves open: recording how a review post ended,
// taking back a wrong answer, abandoning the session, and settling posts an interrupted run
// left "pending". Each call locks the database once and writes in one transaction.

#include <set>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/official_review_records.hpp"

namespace yarno::database {

// Moves the post from "pending" to `status` ("submitted", "rejected" or "ambiguous"); a
// submitted review also closes its assignment locally and logs "wanikani_review_submitted".
// Another status text, or a post that is no longer pending: "provider unavailable".
Status finish_official(Database& database, const PendingOfficialReview& pending, std::string_view status,
                       UtcTime now);

// Takes back the wrong answer given to `attempt_uid` and answers a fresh attempt for the
// same question. Only the session's latest answer, only while its question is still pending
// with a miss counted, only once, and never once this session's review of the item was
// posted or is being posted: otherwise "invalid or expired review attempt".
Result<ReviewPrompt> undo_official_answer(Database& database, std::string_view attempt_uid, UtcTime now);

// Ends the open session of the attempt (consumed or not) and deletes its attempts, prompts
// and items; the items stay open for the next session. A finished session or an unknown
// attempt: "invalid or expired review attempt".
Status abandon_official_session(Database& database, std::string_view attempt_uid, UtcTime now);

// Whether any session is unfinished.
Result<bool> has_open_official_session(Database& database);

// Turns every "pending" post that is not being posted right now (`in_flight`, outbox uids)
// into "ambiguous", for the next sync to settle.
Status recover_abandoned_official(Database& database, const std::set<std::string>& in_flight);

}  // namespace yarno::database
