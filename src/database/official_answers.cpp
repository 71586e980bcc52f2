/*
 * Grades a typed answer to an official WaniKani review prompt and moves its review session on.
 * answer_official validates the text, then, in one transaction, resolves the open attempt, its
 * assignment and its unfinished session. It grades the answer against the parsed meaning, reading,
 * whitelist, blacklist and synonym lists. Depending on the result, it queues the finished subject
 * for submission, opens the session's next attempt, or records a miss. A miss goes through
 * requeue_official_prompt, which raises the prompt's miss count and renumbers the pending prompts.
 * The missed prompt is placed at a slot that requeue_slot derives from a hash, so the same miss
 * always lands in the same place.
 */
#include "database/official_answers.hpp"

#include <algorithm>
#include <limits>

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "database/official_attempts.hpp"
#include "database/official_help.hpp"
#include "database/official_ordering.hpp"
#include "database/official_sessions.hpp"
#include "database/row_readers.hpp"
#include "database/study_time.hpp"
#include "domain/native_scheduling.hpp"

namespace yarno::database {

namespace {

// One open attempt joined with its assignment, as read by live_attempt_item. The list fields hold
// unparsed text, and synonyms is absent when no visible study material matches.
struct AttemptItem {
  std::int64_t assignment_id = 0;
  std::string subject_uid;
  std::string question;
  std::string meanings;
  std::string readings;
  bool requires_reading = false;
  std::uint32_t remaining = 0;
  std::string whitelist;
  std::string blacklist;
  std::optional<std::string> synonyms;
};

// Answers none for an attempt that is unknown, not owned by wanikani, consumed or expired, or
// whose assignment is not a complete official Japanese one. remaining counts every complete
// official Japanese assignment available now and not completed locally.
Result<std::optional<AttemptItem>> live_attempt_item(Connection& connection, std::string_view attempt_uid,
                                                     const std::string& now_text) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT a.external_assignment_id,a.uid,r.question,a.meaning,a.reading,a.requires_reading,"
      "(SELECT count(*) FROM wanikani_assignments d WHERE d.language_code=?3 AND d.source='official' "
      "AND d.subject_id IS NOT NULL AND d.level IS NOT NULL AND d.meaning_mnemonic IS NOT NULL "
      "AND d.available_at<=?2 AND d.completed_locally_at IS NULL),"
      "a.auxiliary_whitelist,a.auxiliary_blacklist,"
      "(SELECT m.meaning_synonyms_json FROM wanikani_study_materials m WHERE m.language_code=a.language_code "
      "AND m.subject_id=a.subject_id AND m.subject_type=a.subject_type AND m.hidden=0) "
      "FROM review_attempts r JOIN wanikani_assignments a ON a.uid=r.subject_uid "
      "WHERE r.uid=?1 AND r.owner='wanikani' AND r.consumed_at IS NULL AND r.expires_at>?2 "
      "AND a.language_code=?3 AND a.source='official' AND a.subject_id IS NOT NULL AND a.level IS NOT NULL "
      "AND a.meaning_mnemonic IS NOT NULL"));
  YARNO_TRY(row.bind_all(attempt_uid, now_text, "ja"));
  YARNO_TRY_ASSIGN(bool found, row.step());
  if (!found) return std::optional<AttemptItem>();
  AttemptItem item;
  YARNO_TRY_ASSIGN(item.assignment_id, row.column_int(0));
  YARNO_TRY_ASSIGN(item.subject_uid, row.column_text(1));
  YARNO_TRY_ASSIGN(item.question, row.column_text(2));
  YARNO_TRY_ASSIGN(item.meanings, row.column_text(3));
  YARNO_TRY_ASSIGN(item.readings, row.column_text(4));
  YARNO_TRY_ASSIGN(std::int64_t requires_reading, row.column_int(5));
  item.requires_reading = requires_reading != 0;
  YARNO_TRY_ASSIGN(item.remaining, column_u32(row, 6));
  YARNO_TRY_ASSIGN(item.whitelist, row.column_text(7));
  YARNO_TRY_ASSIGN(item.blacklist, row.column_text(8));
  YARNO_TRY_ASSIGN(item.synonyms, row.column_optional_text(9));
  return std::optional(std::move(item));
}

// Matches the attempt whether or not it is consumed or expired, as long as its official assignment
// lacks a subject id, level or mnemonic. answer_official checks this first, so such an attempt
// reports a needed fresh sync rather than an invalid attempt.
Result<bool> lacks_answer_data(Connection& connection, std::string_view attempt_uid) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT 1 FROM review_attempts r JOIN wanikani_assignments a ON a.uid=r.subject_uid AND a.source='official' "
      "WHERE r.uid=?1 AND r.owner='wanikani' "
      "AND (a.subject_id IS NULL OR a.level IS NULL OR a.meaning_mnemonic IS NULL)"));
  YARNO_TRY(row.bind_all(attempt_uid));
  return row.step();
}

struct SessionRef {
  std::string uid;
  std::string ordering;
};

// LIMIT 1 has no ORDER BY, so if the subject sits in several unfinished sessions, SQLite decides
// which one is returned.
Result<std::optional<SessionRef>> open_session_of(Connection& connection, std::string_view subject_uid) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT s.uid,s.ordering FROM official_review_sessions s JOIN official_review_session_items i "
      "ON i.session_uid=s.uid WHERE i.subject_uid=?1 AND s.finished_at IS NULL LIMIT 1"));
  YARNO_TRY(row.bind_all(subject_uid));
  YARNO_TRY_ASSIGN(bool found, row.step());
  if (!found) return std::optional<SessionRef>();
  SessionRef session;
  YARNO_TRY_ASSIGN(session.uid, row.column_text(0));
  YARNO_TRY_ASSIGN(session.ordering, row.column_text(1));
  return std::optional(std::move(session));
}

// Each candidate is normalized the same way as the typed answer, which the caller normalizes once.
// An empty list never matches.
bool any_matches(const std::vector<std::string>& candidates, const std::string& normalized) {
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const std::string& c) { return domain::normalize_answer(c) == normalized; });
}

// Reads the miss count of one session prompt. A missing row is a database error when required and
// 0 otherwise.
Result<std::uint32_t> prompt_misses(Connection& connection, std::string_view session_uid, std::string_view subject_uid,
                                    std::string_view question, bool required) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT incorrect_count FROM official_review_session_prompts "
      "WHERE session_uid=?1 AND subject_uid=?2 AND question=?3"));
  YARNO_TRY(row.bind_all(session_uid, subject_uid, question));
  YARNO_TRY_ASSIGN(bool found, row.step());
  if (!found) {
    if (required) return AppError::database(101 /* SQLITE_DONE */, "no rows");
    return 0U;
  }
  return column_u32(row, 0);
}

}  // namespace

// Answers the index in others where the missed prompt is reinserted; with two or fewer others, it
// goes last. Otherwise a start slot from 2 to min(n, 8) is taken from the first 8 hex digits of
// the SHA-256 of "session:subject:question:count", so the same miss always gives the same slot.
std::size_t requeue_slot(std::string_view session_uid, std::string_view subject_uid, std::string_view question,
                         std::uint32_t count, const std::vector<std::pair<std::string, std::string>>& others) {
  const std::size_t n = others.size();
  if (n <= 2) return n;
  const std::size_t m = std::min<std::size_t>(n, 8);
  std::string key;
  key.append(session_uid).append(":").append(subject_uid).append(":").append(question).append(":");
  key.append(std::to_string(count));
  const std::uint32_t v = static_cast<std::uint32_t>(std::stoul(sha256_hex(key).substr(0, 8), nullptr, 16));
  // Example: n = 5 gives m = 5. A hash value of 11 then gives r = 11 % 4 = 3 and s0 = 5.
  const std::size_t r = v % (m - 1);
  const std::size_t s0 = r + 2;
  // A slot is good when neither of the two prompts just ahead of it belongs to the same subject.
  auto good = [&](std::size_t s) {
    return others[s - 2].first != subject_uid && others[s - 1].first != subject_uid;
  };
  // Searches forward from s0 to m first. Since m is at most n, every checked index and any
  // returned slot stay within others.
  for (std::size_t s = s0; s <= m; ++s)
    if (good(s)) return s;
  // With r = 0, s0 is 2 and no lower slot exists.
  if (r == 0) return 2;
  // Then searches backward down to 2. The condition fails at 1, so the unsigned counter stops
  // before it could wrap.
  for (std::size_t s = s0 - 1; s >= 2; --s)
    if (good(s)) return s;
  // When no slot keeps the subject apart, s0 is used anyway.
  return s0;
}

Status requeue_official_prompt(Connection& connection, std::string_view session_uid, std::string_view attempt_uid,
                               std::string_view question, UtcTime now) {
  YARNO_TRY_ASSIGN(Statement attempt, connection.prepare("SELECT subject_uid FROM review_attempts WHERE uid=?1"));
  YARNO_TRY(attempt.bind_all(attempt_uid));
  YARNO_TRY(attempt.step_row());
  YARNO_TRY_ASSIGN(std::string subject_uid, attempt.column_text(0));

  // The count is raised before the slot is chosen, because the new count feeds the slot hash. Each
  // further miss of the same prompt can therefore land somewhere else.
  YARNO_TRY_ASSIGN(Statement raise, connection.prepare(
      "UPDATE official_review_session_prompts SET incorrect_count=incorrect_count+1 "
      "WHERE session_uid=?1 AND subject_uid=?2 AND question=?3 RETURNING incorrect_count"));
  YARNO_TRY(raise.bind_all(session_uid, subject_uid, question));
  YARNO_TRY(raise.step_row());
  YARNO_TRY_ASSIGN(std::uint32_t count, column_u32(raise, 0));
  // Steps the UPDATE to its end after its returned count has been read.
  YARNO_TRY(raise.run());

  // The other pending prompts, in queue order. The missed prompt is left out so it can be
  // reinserted at the chosen slot.
  YARNO_TRY_ASSIGN(Statement pending, connection.prepare(
      "SELECT subject_uid,question FROM official_review_session_prompts WHERE session_uid=?1 AND state='pending' "
      "AND NOT (subject_uid=?2 AND question=?3) ORDER BY position"));
  YARNO_TRY(pending.bind_all(session_uid, subject_uid, question));
  std::vector<std::pair<std::string, std::string>> queue;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, pending.step());
    if (!row) break;
    YARNO_TRY_ASSIGN(std::string subject, pending.column_text(0));
    YARNO_TRY_ASSIGN(std::string asked, pending.column_text(1));
    queue.emplace_back(std::move(subject), std::move(asked));
  }
  const std::size_t slot = requeue_slot(session_uid, subject_uid, question, count, queue);
  // Example: a queue of A, B, C with slot 2 becomes A, B, X, C.
  queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(slot), {subject_uid, std::string(question)});

  // Renumbering starts above the session's highest position, completed prompts included. No new
  // position then equals one still held by another row while the updates run. For example,
  // positions up to 7 give 8, 9, 10 and so on, in queue order.
  YARNO_TRY_ASSIGN(Statement top, connection.prepare(
      "SELECT coalesce(max(position)+1,0) FROM official_review_session_prompts WHERE session_uid=?1"));
  YARNO_TRY(top.bind_all(session_uid));
  YARNO_TRY(top.step_row());
  YARNO_TRY_ASSIGN(std::int64_t base, top.column_int(0));
  YARNO_TRY_ASSIGN(Statement move, connection.prepare(
      "UPDATE official_review_session_prompts SET position=?4 WHERE session_uid=?1 AND subject_uid=?2 AND question=?3"));
  for (std::size_t i = 0; i < queue.size(); ++i) {
    // Reset lets the one prepared UPDATE be rebound for each queue entry.
    YARNO_TRY(move.reset());
    YARNO_TRY(move.bind_all(session_uid, queue[i].first, queue[i].second, base + static_cast<std::int64_t>(i)));
    YARNO_TRY(move.run());
  }
  // The attempt is consumed only if it is still open, so an earlier consumption time is kept.
  YARNO_TRY(connection.execute("UPDATE review_attempts SET consumed_at=?2 WHERE uid=?1 AND consumed_at IS NULL",
                               attempt_uid, format_rfc3339(now)));
  return {};
}

Result<OfficialAnswerStep> answer_official(Database& database, std::string_view attempt_uid, std::string_view answer,
                                           UtcTime now) {
  // Invalid UTF-8, blank text and over-long text are rejected before any transaction is opened.
  if (!text::is_valid_utf8(answer) || text::trim(answer).empty() ||
      text::scalar_count(answer) > kMaxOfficialAnswerChars)
    return AppError::InvalidAnswer;
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<OfficialAnswerStep> {
    YARNO_TRY_ASSIGN(bool lacks_data, lacks_answer_data(connection, attempt_uid));
    if (lacks_data) return AppError::FreshSyncRequired;
    YARNO_TRY_ASSIGN(std::optional<AttemptItem> item, live_attempt_item(connection, attempt_uid, now_text));
    if (!item) return AppError::InvalidReviewAttempt;
    YARNO_TRY_ASSIGN(std::optional<SessionRef> session, open_session_of(connection, item->subject_uid));
    if (!session) return AppError::InvalidReviewAttempt;
    // Study time is recorded once the attempt and session are known and before grading, so wrong
    // answers count as well.
    YARNO_TRY(record_study_time_with_policy(connection, StudyTimeActivity::Wanikani, now, false));
    YARNO_TRY_ASSIGN(OfficialReviewOrdering ordering, parse_official_ordering(session->ordering));

    // The lists are stored as text. A parse failure ends the answer with that error.
    YARNO_TRY_ASSIGN(std::vector<std::string> meanings, read_official_text_list(item->meanings));
    YARNO_TRY_ASSIGN(std::vector<std::string> readings, read_official_text_list(item->readings));
    YARNO_TRY_ASSIGN(std::vector<std::string> whitelist, read_official_text_list(item->whitelist));
    YARNO_TRY_ASSIGN(std::vector<std::string> blacklist, read_official_text_list(item->blacklist));
    std::vector<std::string> synonyms;
    if (item->synonyms) {
      YARNO_TRY_ASSIGN(synonyms, read_official_text_list(*item->synonyms));
    }
    const bool meaning = item->question == kMeaning;
    // Taken before anything is committed, in every branch: an item without an accepted
    // answer for its question fails the whole answer.
    const std::vector<std::string>& accepted_list = meaning ? meanings : readings;
    if (accepted_list.empty()) return AppError::ProviderUnavailable;
    const std::string accepted = accepted_list.front();
    const std::string typed = domain::normalize_answer(answer);

    YARNO_TRY_ASSIGN(Statement counters, connection.prepare(
        "SELECT incorrect_meaning,incorrect_reading FROM official_review_progress WHERE attempt_uid=?1"));
    YARNO_TRY(counters.bind_all(attempt_uid));
    YARNO_TRY_ASSIGN(bool has_counters, counters.step());
    // Every live attempt needs a progress row. Without one, the attempt is treated as invalid.
    if (!has_counters) return AppError::InvalidReviewAttempt;
    YARNO_TRY_ASSIGN(std::uint32_t meaning_misses, column_u32(counters, 0));
    YARNO_TRY_ASSIGN(std::uint32_t reading_misses, column_u32(counters, 1));

    bool correct = false;
    // Stays true for every outcome except a blacklist hit.
    bool ordinary_miss = true;
    if (meaning) {
      // For a meaning question, a blacklisted answer is wrong whatever else it matches, and it is
      // flagged as not an ordinary miss. Reading questions accept only the readings.
      if (any_matches(blacklist, typed)) {
        ordinary_miss = false;
      } else {
        correct = any_matches(meanings, typed) || any_matches(whitelist, typed) || any_matches(synonyms, typed);
      }
    } else {
      correct = any_matches(readings, typed);
    }

    if (correct) {
      YARNO_TRY(connection.execute(
          "UPDATE official_review_session_prompts SET state='complete' "
          "WHERE session_uid=?1 AND subject_uid=?2 AND question=?3",
          session->uid, item->subject_uid, item->question));
      // Counts this subject's prompts that are still pending in the session, now that this
      // question is complete.
      YARNO_TRY_ASSIGN(Statement left, connection.prepare(
          "SELECT count(*) FROM official_review_session_prompts WHERE session_uid=?1 AND subject_uid=?2 "
          "AND state='pending'"));
      YARNO_TRY(left.bind_all(session->uid, item->subject_uid));
      YARNO_TRY(left.step_row());
      YARNO_TRY_ASSIGN(std::int64_t pending, left.column_int(0));
      // The subject is finished when nothing is pending, or when this was its meaning question and
      // no reading is required. Example: a correct meaning with the reading still pending and
      // required falls through to the next attempt instead.
      if (pending == 0 || (meaning && !item->requires_reading)) {
        YARNO_TRY_ASSIGN(std::uint32_t meaning_count,
                         prompt_misses(connection, session->uid, item->subject_uid, kMeaning, true));
        // The reading count is required only when the answered question was the reading. After a
        // meaning answer, the reading prompt may be absent and then counts as 0.
        YARNO_TRY_ASSIGN(std::uint32_t reading_count,
                         prompt_misses(connection, session->uid, item->subject_uid, kReading, !meaning));
        YARNO_TRY_ASSIGN(PendingOfficialReview queued,
                         create_official_pending(connection, attempt_uid, item->assignment_id, meaning_count,
                                                 reading_count, now));
        return OfficialAnswerStep(OfficialAnswerSubmit{std::move(queued), accepted, true});
      }
      // The subject is not finished, so this attempt is consumed and the session's next prompt is
      // opened.
      YARNO_TRY(connection.execute("UPDATE review_attempts SET consumed_at=?2 WHERE uid=?1", attempt_uid, now_text));
      YARNO_TRY_ASSIGN(ReviewPrompt next,
                       create_next_official_attempt(connection, session->uid, ordering, item->remaining, now));
      return OfficialAnswerStep(
          OfficialAnswerNext{std::move(next), item->question, accepted, std::nullopt, true, std::nullopt});
    }

    const std::uint32_t misses = meaning ? meaning_misses : reading_misses;
    // Checked before the increment, so the per-attempt counter stops at the uint32 maximum instead
    // of wrapping.
    if (misses == std::numeric_limits<std::uint32_t>::max()) return AppError::ReviewRetryLimit;
    // The progress row counts misses per attempt. requeue_official_prompt separately raises the
    // session prompt's own incorrect count.
    YARNO_TRY(connection.execute(meaning ? "UPDATE official_review_progress SET incorrect_meaning=incorrect_meaning+1 "
                                           "WHERE attempt_uid=?1"
                                         : "UPDATE official_review_progress SET incorrect_reading=incorrect_reading+1 "
                                           "WHERE attempt_uid=?1",
                                 attempt_uid));
    // Runs before the next attempt is created, so that attempt is opened after the missed prompt
    // has been moved and its own attempt consumed.
    YARNO_TRY(requeue_official_prompt(connection, session->uid, attempt_uid, item->question, now));
    YARNO_TRY_ASSIGN(ReviewPrompt next,
                     create_next_official_attempt(connection, session->uid, ordering, item->remaining, now));
    // The help is built from the missed attempt and the already parsed meaning and reading lists.
    YARNO_TRY_ASSIGN(IncorrectHelp help,
                     incorrect_official_help(connection, attempt_uid, item->question, meanings, readings));
    return OfficialAnswerStep(
        OfficialAnswerNext{std::move(next), item->question, accepted, std::move(help), false, ordinary_miss});
  });
}

}  // namespace yarno::database
