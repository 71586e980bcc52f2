#pragma once
// Judging one answer to an official question, exactly: the typed text and every accepted
// candidate are normalised (trimmed, lower-cased, inner white space folded) and compared byte
// for byte. A right answer completes the question and, with the item's last question, queues
// its review; a wrong one counts the miss, puts the question back a few places later and
// builds the help.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "database/official_review_records.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxOfficialAnswerChars = 256;

// In one transaction. "invalid answer" for a blank answer or one over 256 characters as typed
// (checked before the lock); "provider answer policy requires a fresh sync" for an item
// lacking its subject, level or meaning mnemonic; "invalid or expired review attempt" for an
// attempt that is unknown, consumed, expired or in no open session; "provider unavailable" for
// a stored list that does not read or an empty accepted list; "review retry limit reached"
// when the miss counter is full. A failure changes nothing, study time included.
Result<OfficialAnswerStep> answer_official(Database& database, std::string_view attempt_uid, std::string_view answer,
                                           UtcTime now);

// Counts a miss on the attempt's prompt, moves the session's pending prompts to new positions
// above all old ones with the missed one `requeue_slot` places in, and consumes the attempt.
// Inside the caller's transaction.
Status requeue_official_prompt(Connection& connection, std::string_view session_uid, std::string_view attempt_uid,
                               std::string_view question, UtcTime now);

// Where a missed prompt goes among the session's other pending prompts (position order): at
// least two places in and never right after a prompt of its own item where that can be
// avoided; the end when there are at most two others. Pure.
std::size_t requeue_slot(std::string_view session_uid, std::string_view subject_uid, std::string_view question,
                         std::uint32_t count, const std::vector<std::pair<std::string, std::string>>& others);

}  // namespace yarno::database
