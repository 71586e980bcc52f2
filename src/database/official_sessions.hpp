#pragma once
// Official review sessions: the local batch of due WaniKani items the learner answers in the
// app. A request for a prompt continues the open session, ends it when nothing is left or when
// a newer sync moved one of its items, or builds a new one from the due items in the chosen
// order, and hands out the next question through a 30-minute attempt.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/official_review_records.hpp"

namespace yarno::database {

// Makes the uid of a new session (a UUID version 7 text); tests pass a fixed one to reproduce
// a shuffled order.
using SessionUidSource = std::function<std::string()>;

// In one transaction: refuses with "provider answer policy requires a fresh sync" while a due,
// open assignment lacks its subject, level or meaning mnemonic; deletes expired attempts;
// continues, finishes or retires the open session; with `settings` (batch size already
// checked) builds a new session when none goes on; answers the next question, reusing a live
// attempt, and records WaniKani study time. None when there is nothing to ask.
Result<std::optional<ReviewPrompt>> official_prompt_inner(Database& database, UtcTime now,
                                                          const std::optional<OfficialReviewSettings>& settings,
                                                          const SessionUidSource& new_session_uid = {});

// Ends the session and deletes its attempts, prompts and items; the session row stays. Inside
// the caller's transaction.
Status retire_official_session(Connection& connection, std::string_view session_uid, UtcTime now);

// Consumes the attempt and queues the item's review as a "pending" post. Inside the caller's
// transaction.
Result<PendingOfficialReview> create_official_pending(Connection& connection, std::string_view attempt_uid,
                                                      std::int64_t assignment_id, std::uint32_t incorrect_meaning,
                                                      std::uint32_t incorrect_reading, UtcTime now);

}  // namespace yarno::database
