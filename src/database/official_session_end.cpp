/*
 * Carries out the writes that close an official review answer or session: settling an outbox post,
 * taking back a wrong answer, abandoning a session, checking for an open session and marking
 * interrupted posts "ambiguous". Each public function does its work in one
 * `database.in_transaction` call, except the read-only check, which uses `with_connection`. The
 * helpers in the anonymous namespace each read one row on the transaction's connection. Undo works
 * across tables written elsewhere: consumed attempts in `review_attempts`, their
 * `official_review_progress` rows, each question's miss count in
 * `official_review_session_prompts`, and the outbox. It ends by making a fresh attempt with
 * `create_official_attempt_for`. Abandoning hands the cleanup to `retire_official_session`.
 */
#include "database/official_session_end.hpp"

#include "core/json.hpp"
#include "core/uuid.hpp"
#include "database/official_attempts.hpp"
#include "database/official_ordering.hpp"
#include "database/official_sessions.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// What undo needs from a consumed attempt to ask the same question again: the item's local uid,
// its display data, the WaniKani assignment id used by the outbox, and the question.
struct TakenBack {
  std::string subject_uid;
  std::string characters;
  std::optional<std::string> subject_type;
  std::int64_t assignment_id = 0;
  std::string question;
};

// Finds the attempt only when it is owned by "wanikani", already consumed, tied to an official
// assignment and still has a progress row. An attempt that was never answered is not found either.
// Any miss gives an empty optional, not an error.
Result<std::optional<TakenBack>> consumed_attempt(Connection& connection, std::string_view attempt_uid) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT a.uid,a.characters,a.subject_type,a.external_assignment_id,r.question FROM review_attempts r "
      "JOIN wanikani_assignments a ON a.uid=r.subject_uid AND a.source='official' "
      "WHERE r.uid=?1 AND r.owner='wanikani' AND r.consumed_at IS NOT NULL "
      "AND EXISTS(SELECT 1 FROM official_review_progress p WHERE p.attempt_uid=r.uid)"));
  YARNO_TRY(row.bind_all(attempt_uid));
  YARNO_TRY_ASSIGN(bool found, row.step());
  if (!found) return std::optional<TakenBack>();
  TakenBack out;
  YARNO_TRY_ASSIGN(out.subject_uid, row.column_text(0));
  YARNO_TRY_ASSIGN(out.characters, row.column_text(1));
  YARNO_TRY_ASSIGN(out.subject_type, row.column_optional_text(2));
  YARNO_TRY_ASSIGN(out.assignment_id, row.column_int(3));
  YARNO_TRY_ASSIGN(out.question, row.column_text(4));
  return std::optional(std::move(out));
}

struct UndoSession {
  std::string uid;
  std::string ordering;
  std::string started_at;
};

// The unfinished session that lists the subject among its items. LIMIT 1 without ORDER BY takes
// whichever such session the query yields first.
Result<std::optional<UndoSession>> open_session_with(Connection& connection, std::string_view subject_uid) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT s.uid,s.ordering,s.started_at FROM official_review_sessions s JOIN official_review_session_items i "
      "ON i.session_uid=s.uid WHERE i.subject_uid=?1 AND s.finished_at IS NULL LIMIT 1"));
  YARNO_TRY(row.bind_all(subject_uid));
  YARNO_TRY_ASSIGN(bool found, row.step());
  if (!found) return std::optional<UndoSession>();
  UndoSession out;
  YARNO_TRY_ASSIGN(out.uid, row.column_text(0));
  YARNO_TRY_ASSIGN(out.ordering, row.column_text(1));
  YARNO_TRY_ASSIGN(out.started_at, row.column_text(2));
  return std::optional(std::move(out));
}

// True when the query yields a row. `a` and `b` fill ?1 and ?2; `c` is bound to ?3 only when
// non-empty, and the two-parameter queries here pass none.
Result<bool> exists(Connection& connection, std::string_view sql, std::string_view a, std::string_view b,
                    std::string_view c = {}) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(sql));
  YARNO_TRY(row.bind(1, a));
  YARNO_TRY(row.bind(2, b));
  if (!c.empty()) YARNO_TRY(row.bind(3, c));
  return row.step();
}

}  // namespace

Status finish_official(Database& database, const PendingOfficialReview& pending, std::string_view status,
                       UtcTime now) {
  // Any other status text is refused before a transaction is opened.
  if (status != "submitted" && status != "rejected" && status != "ambiguous") return AppError::ProviderUnavailable;
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    // The `status='pending'` guard lets a post leave "pending" only once; `exactly_one` turns a
    // post already settled into ProviderUnavailable.
    YARNO_TRY(exactly_one(connection.execute(
                              "UPDATE official_review_outbox SET status=?2 WHERE uid=?1 AND status='pending'",
                              pending.outbox_uid, status),
                          AppError::ProviderUnavailable));
    // "rejected" and "ambiguous" only change the outbox row. A rejected post no longer holds its
    // assignment under NOT_HELD in official_sessions, but an ambiguous one still does.
    if (status != "submitted") return {};
    // Every "ja" assignment with this WaniKani id is marked done, so it drops out of new
    // candidates and out of a session's open items.
    YARNO_TRY(connection.execute(
        "UPDATE wanikani_assignments SET completed_locally_at=?2 WHERE external_assignment_id=?1 "
        "AND language_code='ja'",
        pending.assignment_id, now_text));
    Json properties = Json::object();
    properties["assignmentId"] = pending.assignment_id;
    // Correct only with no miss at all: 0 meaning misses and 1 reading miss logs `correct` false.
    properties["correct"] = pending.incorrect_meaning == 0 && pending.incorrect_reading == 0;
    YARNO_TRY(connection.execute(
        "INSERT INTO activity_events(uid,event_type,scheduling_owner,subject_uid,occurred_at,properties_json,"
        "language_code) VALUES(?1,'wanikani_review_submitted','wanikani',NULL,?2,?3,'ja')",
        new_uid_v7(), now_text, json::write(properties)));
    return {};
  });
}

Result<ReviewPrompt> undo_official_answer(Database& database, std::string_view attempt_uid, UtcTime now) {
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<ReviewPrompt> {
    // An attempt whose counters are gone was taken back already: an answer is undone once.
    YARNO_TRY_ASSIGN(std::optional<TakenBack> attempt, consumed_attempt(connection, attempt_uid));
    if (!attempt) return AppError::InvalidReviewAttempt;
    // The session must still be unfinished and must list this item, so an attempt from an
    // abandoned or retired session fails here.
    YARNO_TRY_ASSIGN(std::optional<UndoSession> session, open_session_with(connection, attempt->subject_uid));
    if (!session) return AppError::InvalidReviewAttempt;
    // The session's stored ordering is reused for the fresh attempt below.
    YARNO_TRY_ASSIGN(OfficialReviewOrdering ordering, parse_official_ordering(session->ordering));

    // The attempt must hold the greatest uid among consumed WaniKani attempts on this session's
    // items. This relies on uid order standing for answer order.
    YARNO_TRY_ASSIGN(bool latest, exists(connection,
        "SELECT 1 WHERE ?1=(SELECT max(r.uid) FROM review_attempts r JOIN official_review_session_items i "
        "ON i.subject_uid=r.subject_uid AND i.session_uid=?2 WHERE r.owner='wanikani' AND r.consumed_at IS NOT NULL)",
        attempt_uid, session->uid));
    // Requires the question to be still pending with a counted miss. This also keeps the decrement
    // below from going under zero.
    YARNO_TRY_ASSIGN(bool missed, exists(connection,
        "SELECT 1 FROM official_review_session_prompts WHERE session_uid=?1 AND subject_uid=?2 AND question=?3 "
        "AND state='pending' AND incorrect_count>0",
        session->uid, attempt->subject_uid, attempt->question));
    if (!latest || !missed) return AppError::InvalidReviewAttempt;
    // Only this session's posts count: an item reviewed in an earlier session can still have
    // a miss taken back now.
    YARNO_TRY_ASSIGN(Statement posts, connection.prepare(
        "SELECT 1 FROM official_review_outbox WHERE assignment_id=?1 "
        "AND (created_at>=?2 OR status IN('pending','ambiguous'))"));
    // A post blocks if it was created at or after the session start, whatever its status, or if it
    // is still pending or ambiguous from any time. A rejected post from before the session does
    // not block.
    YARNO_TRY(posts.bind_all(attempt->assignment_id, session->started_at));
    YARNO_TRY_ASSIGN(bool posted, posts.step());
    if (posted) return AppError::InvalidReviewAttempt;

    // Removes every unanswered attempt on the session's items, so the attempt made below is the
    // only live one that `choose_prompt` can hand out again.
    YARNO_TRY(connection.execute(
        "DELETE FROM review_attempts WHERE owner='wanikani' AND consumed_at IS NULL AND subject_uid IN("
        "SELECT subject_uid FROM official_review_session_items WHERE session_uid=?1)",
        session->uid));
    YARNO_TRY(connection.execute(
        "UPDATE official_review_session_prompts SET incorrect_count=incorrect_count-1 "
        "WHERE session_uid=?1 AND subject_uid=?2 AND question=?3",
        session->uid, attempt->subject_uid, attempt->question));
    // Dropping the progress row makes `consumed_attempt` miss this attempt from now on, which is
    // what refuses a second undo of it.
    YARNO_TRY(connection.execute("DELETE FROM official_review_progress WHERE attempt_uid=?1", attempt_uid));
    YARNO_TRY_ASSIGN(std::uint32_t remaining, official_due_count(connection, now_text));
    // The consumed attempt row stays. The learner gets a new attempt for the same subject and
    // question.
    return create_official_attempt_for(connection, session->uid, attempt->subject_uid, attempt->characters,
                                       attempt->subject_type, attempt->question, ordering, remaining, now);
  });
}

Status abandon_official_session(Database& database, std::string_view attempt_uid, UtcTime now) {
  return database.in_transaction([&](Connection& connection) -> Status {
    // Looks the session up through the attempt's own `session_uid`, so a consumed attempt works
    // too. A finished session matches nothing.
    YARNO_TRY_ASSIGN(Statement row, connection.prepare(
        "SELECT s.uid FROM review_attempts r JOIN official_review_sessions s ON s.uid=r.session_uid "
        "WHERE r.uid=?1 AND r.owner='wanikani' AND s.finished_at IS NULL"));
    YARNO_TRY(row.bind_all(attempt_uid));
    YARNO_TRY_ASSIGN(bool found, row.step());
    if (!found) return AppError::InvalidReviewAttempt;
    YARNO_TRY_ASSIGN(std::string session_uid, row.column_text(0));
    return retire_official_session(connection, session_uid, now);
  });
}

// A read without a transaction; any unfinished session row counts.
Result<bool> has_open_official_session(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<bool> {
    YARNO_TRY_ASSIGN(Statement row,
                     connection.prepare("SELECT 1 FROM official_review_sessions WHERE finished_at IS NULL LIMIT 1"));
    return row.step();
  });
}

Status recover_abandoned_official(Database& database, const std::set<std::string>& in_flight) {
  return database.in_transaction([&](Connection& connection) -> Status {
    // Reads all pending uids before changing any, so the UPDATEs do not run while this SELECT on
    // the same table is still stepping.
    YARNO_TRY_ASSIGN(Statement pending,
                     connection.prepare("SELECT uid FROM official_review_outbox WHERE status='pending'"));
    std::vector<std::string> interrupted;
    for (;;) {
      YARNO_TRY_ASSIGN(bool row, pending.step());
      if (!row) break;
      YARNO_TRY_ASSIGN(std::string uid, pending.column_text(0));
      // A post still in `in_flight` has a running request whose outcome `finish_official` will
      // record.
      if (!in_flight.contains(uid)) interrupted.push_back(std::move(uid));
    }
    for (const auto& uid : interrupted) {
      // "ambiguous" keeps the assignment held under NOT_HELD and makes the row one that
      // `still_due_ambiguous_reviews` can return after a sync.
      YARNO_TRY(connection.execute(
          "UPDATE official_review_outbox SET status='ambiguous',last_error='local confirmation was interrupted' "
          "WHERE uid=?1 AND status='pending'",
          uid));
    }
    return {};
  });
}

}  // namespace yarno::database
