/*
 * Builds and advances official review sessions. Each prompt request in `official_prompt_inner`
 * runs in one transaction. It checks the due assignments, deletes expired attempts, then
 * continues, finishes or retires the open session, or builds a new one, and finally picks a
 * question. New sessions draw candidates through the shared SQL fragments DUE_OFFICIAL,
 * COMPLETE_DATA and NOT_HELD, put them in order with `order_official_items` and
 * `order_official_prompts`, and store items and prompts keyed by the session uid with their
 * positions. Outbox rows that are "pending" or "ambiguous" keep their assignment out of new
 * batches and fresh prompts. `retire_official_session` and `create_official_pending` run inside
 * their callers' transactions.
 */
#include "database/official_sessions.hpp"

#include <algorithm>

#include "core/uuid.hpp"
#include "database/official_attempts.hpp"
#include "database/official_ordering.hpp"
#include "database/row_readers.hpp"
#include "database/study_time.hpp"

namespace yarno::database {

namespace {

// Conditions over `a`, an official "ja" assignment; ?1 is now.
#define DUE_OFFICIAL "a.language_code='ja' AND a.source='official' AND a.available_at<=?1 "
// The data a question and its help need; `due_assignments` counts due rows that fail it in order
// to refuse the request.
#define COMPLETE_DATA "a.subject_id IS NOT NULL AND a.level IS NOT NULL AND a.meaning_mnemonic IS NOT NULL "
// An assignment whose post is pending or ambiguous in the outbox is held, so no second review of
// it starts while the first one's outcome is open. Submitted and rejected posts do not hold.
#define NOT_HELD                                                                                   \
  "NOT EXISTS(SELECT 1 FROM official_review_outbox o WHERE o.assignment_id=a.external_assignment_id " \
  "AND o.status IN('pending','ambiguous')) "

// The session row's texts as stored; the ordering text is parsed only where it is used.
struct OpenSession {
  std::string uid;
  std::string ordering;
  std::string started_at;
};

// `second` is bound to ?2 only when non-empty; a query with a ?2 must be given one.
Result<bool> any_row(Connection& connection, std::string_view sql, std::string_view first,
                     std::string_view second = {}) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.bind(1, first));
  if (!second.empty()) YARNO_TRY(query.bind(2, second));
  return query.step();
}

// If several sessions are unfinished, the one started last is used.
Result<std::optional<OpenSession>> open_session(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT uid,ordering,started_at FROM official_review_sessions WHERE finished_at IS NULL "
      "ORDER BY started_at DESC LIMIT 1"));
  YARNO_TRY_ASSIGN(bool found, query.step());
  if (!found) return std::optional<OpenSession>();
  OpenSession session;
  YARNO_TRY_ASSIGN(session.uid, query.column_text(0));
  YARNO_TRY_ASSIGN(session.ordering, query.column_text(1));
  YARNO_TRY_ASSIGN(session.started_at, query.column_text(2));
  return std::optional(std::move(session));
}

// `step_row` demands a row, which `count(*)` always yields.
Result<std::int64_t> count_of(Connection& connection, std::string_view sql, std::string_view session_uid) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.bind_all(session_uid));
  YARNO_TRY(query.step_row());
  return query.column_int(0);
}

// Whether the open session goes on; it is retired when a newer sync moved one of its items and
// finished when nothing is left to ask.
Result<bool> session_continues(Connection& connection, const OpenSession& session, const std::string& now_text,
                               UtcTime now) {
  // Compares RFC 3339 texts as strings. A session started at 10:00 whose item now has
  // `available_at` 14:00 was moved by a sync and is retired.
  YARNO_TRY_ASSIGN(bool moved, any_row(connection,
      "SELECT 1 FROM official_review_session_items i JOIN wanikani_assignments a ON a.uid=i.subject_uid "
      "WHERE i.session_uid=?1 AND a.available_at>?2 LIMIT 1",
      session.uid, session.started_at));
  if (moved) {
    YARNO_TRY(retire_official_session(connection, session.uid, now));
    return false;
  }
  // Items still open locally with complete data.
  YARNO_TRY_ASSIGN(std::int64_t open_items, count_of(connection,
      "SELECT count(*) FROM official_review_session_items i JOIN wanikani_assignments a ON a.uid=i.subject_uid "
      "WHERE i.session_uid=?1 AND a.completed_locally_at IS NULL AND " COMPLETE_DATA,
      session.uid));
  YARNO_TRY_ASSIGN(std::int64_t pending, count_of(connection,
      "SELECT count(*) FROM official_review_session_prompts WHERE session_uid=?1 AND state='pending'", session.uid));
  // Both are needed: 3 open items with no pending prompt, or pending prompts whose items are all
  // completed, finish the session.
  if (open_items > 0 && pending > 0) return true;
  // Finishing only sets `finished_at`; unlike retiring, it leaves the attempts, prompts and items
  // in place.
  YARNO_TRY(connection.execute(
      "UPDATE official_review_sessions SET finished_at=?2 WHERE uid=?1 AND finished_at IS NULL", session.uid,
      now_text));
  return false;
}

// Due, not completed locally, with complete data and not held by a post.
Result<std::vector<OfficialCandidate>> candidates(Connection& connection, const std::string& now_text) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT a.uid,a.subject_type,a.available_at,a.id FROM wanikani_assignments a WHERE " DUE_OFFICIAL
      "AND a.completed_locally_at IS NULL AND " COMPLETE_DATA "AND " NOT_HELD));
  YARNO_TRY(query.bind_all(now_text));
  std::vector<OfficialCandidate> out;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, query.step());
    if (!row) return out;
    OfficialCandidate candidate;
    YARNO_TRY_ASSIGN(candidate.uid, query.column_text(0));
    YARNO_TRY_ASSIGN(candidate.subject_type, query.column_text(1));
    YARNO_TRY_ASSIGN(candidate.available_at, query.column_text(2));
    YARNO_TRY_ASSIGN(candidate.id, query.column_int(3));
    out.push_back(std::move(candidate));
  }
}

// Builds a session from the due items; none when there is no candidate.
Result<std::optional<OpenSession>> new_session(Connection& connection, const OfficialReviewSettings& settings,
                                               const std::string& now_text, const SessionUidSource& new_uid) {
  OpenSession session;
  // An empty uid source falls back to a fresh UUID version 7.
  session.uid = new_uid ? new_uid() : new_uid_v7();
  session.ordering = std::string(stored_text(settings.ordering));
  session.started_at = now_text;
  // The stored text is parsed back, so a bad ordering fails before any row is written.
  YARNO_TRY_ASSIGN(OfficialReviewOrdering ordering, parse_official_ordering(session.ordering));
  YARNO_TRY_ASSIGN(std::vector<OfficialCandidate> found, candidates(connection, now_text));
  // Nothing due: no session row is written.
  if (found.empty()) return std::optional<OpenSession>();
  // The session uid goes into the ordering, so the same uid and candidates give the same order.
  std::vector<OfficialCandidate> batch = order_official_items(std::move(found), ordering, session.uid);
  // Cuts after ordering: 40 candidates with `batch_size` 10 keep the first 10 of the order.
  batch.resize(std::min<std::size_t>(batch.size(), settings.batch_size));

  YARNO_TRY(connection.execute(
      "INSERT INTO official_review_sessions(uid,batch_size,ordering,started_at,finished_at,"
      "pronunciation_audio_enabled) VALUES(?1,?2,?3,?4,NULL,?5)",
      session.uid, settings.batch_size, session.ordering, now_text, settings.pronunciation_audio_enabled));
  std::vector<std::string> items;
  std::vector<std::string> types;
  std::vector<bool> reading;
  YARNO_TRY_ASSIGN(Statement insert_item, connection.prepare(
      "INSERT INTO official_review_session_items(session_uid,subject_uid,position) VALUES(?1,?2,?3)"));
  // The row exists because `candidates` just read it in this same transaction, so `step_row` finds
  // it.
  YARNO_TRY_ASSIGN(Statement flag, connection.prepare("SELECT requires_reading FROM wanikani_assignments WHERE uid=?1"));
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Reset before each rebind, because both statements are reused across the loop.
    YARNO_TRY(insert_item.reset());
    YARNO_TRY(insert_item.bind_all(session.uid, batch[i].uid, static_cast<std::int64_t>(i)));
    YARNO_TRY(insert_item.run());
    YARNO_TRY(flag.reset());
    YARNO_TRY(flag.bind_all(batch[i].uid));
    YARNO_TRY(flag.step_row());
    YARNO_TRY_ASSIGN(std::int64_t requires_reading, flag.column_int(0));
    items.push_back(batch[i].uid);
    types.push_back(batch[i].subject_type);
    // Only the stored value 1 counts as requiring a reading.
    reading.push_back(requires_reading == 1);
  }
  // `items`, `reading` and `types` are parallel by index. Each prompt's position is its index in
  // the returned order.
  const auto prompts = order_official_prompts(items, ordering, session.uid, reading, types);
  YARNO_TRY_ASSIGN(Statement insert_prompt, connection.prepare(
      "INSERT INTO official_review_session_prompts(session_uid,subject_uid,question,position) VALUES(?1,?2,?3,?4)"));
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    YARNO_TRY(insert_prompt.reset());
    YARNO_TRY(insert_prompt.bind_all(session.uid, prompts[i].subject_uid, prompts[i].question,
                                     static_cast<std::int64_t>(i)));
    YARNO_TRY(insert_prompt.run());
  }
  return std::optional(std::move(session));
}

// Both counts come from one scan of the due, open assignments.
struct DueAssignments {
  std::int64_t incomplete = 0;  // lacking subject, level or meaning mnemonic
  std::uint32_t complete = 0;
};

// Summing a boolean in SQLite counts the rows where it holds, and coalesce gives 0 when none is
// due. For example, 5 due rows with 1 lacking a level give incomplete 1 and complete 4.
Result<DueAssignments> due_assignments(Connection& connection, const std::string& now_text) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT coalesce(sum(a.subject_id IS NULL OR a.level IS NULL OR a.meaning_mnemonic IS NULL),0),"
      "coalesce(sum(a.subject_id IS NOT NULL AND a.level IS NOT NULL AND a.meaning_mnemonic IS NOT NULL),0) "
      "FROM wanikani_assignments a WHERE " DUE_OFFICIAL "AND a.completed_locally_at IS NULL"));
  YARNO_TRY(query.bind_all(now_text));
  YARNO_TRY(query.step_row());
  DueAssignments out;
  YARNO_TRY_ASSIGN(out.incomplete, query.column_int(0));
  YARNO_TRY_ASSIGN(out.complete, column_u32(query, 1));
  return out;
}

struct ChosenPrompt {
  std::optional<std::string> attempt_uid;  // a live attempt to hand out again
  std::string subject_uid;
  std::string characters;
  std::string subject_type;
  std::string question;
};

// With an attempt, column 0 is its uid and the prompt columns shift right by one.
Result<std::optional<ChosenPrompt>> read_choice(Statement& query, bool with_attempt) {
  YARNO_TRY_ASSIGN(bool found, query.step());
  if (!found) return std::optional<ChosenPrompt>();
  ChosenPrompt chosen;
  const int first = with_attempt ? 1 : 0;
  if (with_attempt) {
    YARNO_TRY_ASSIGN(chosen.attempt_uid, query.column_text(0));
  }
  YARNO_TRY_ASSIGN(chosen.subject_uid, query.column_text(first));
  YARNO_TRY_ASSIGN(chosen.characters, query.column_text(first + 1));
  YARNO_TRY_ASSIGN(chosen.subject_type, query.column_text(first + 2));
  YARNO_TRY_ASSIGN(chosen.question, query.column_text(first + 3));
  return std::optional(std::move(chosen));
}

// A pending prompt of an open item that already has a live attempt, else the first one not
// held by a post.
Result<std::optional<ChosenPrompt>> choose_prompt(Connection& connection, const std::string& session_uid,
                                                  const std::string& now_text) {
  // Handing out an attempt that is still live lets a repeated request show the same question
  // rather than open a second attempt. Among several, the lowest prompt position wins, then the
  // lowest attempt uid.
  YARNO_TRY_ASSIGN(Statement live, connection.prepare(
      // The session's live attempts are few; each finds its prompt by key.
      "SELECT r.uid,a.uid,a.characters,a.subject_type,p.question FROM review_attempts r "
      "CROSS JOIN official_review_session_prompts p ON p.session_uid=r.session_uid AND p.subject_uid=r.subject_uid "
      "AND p.question=r.question JOIN wanikani_assignments a ON a.uid=p.subject_uid "
      "WHERE r.owner='wanikani' AND r.session_uid=?1 AND r.consumed_at IS NULL AND r.expires_at>?2 "
      "AND p.state='pending' AND a.completed_locally_at IS NULL ORDER BY p.position, r.uid LIMIT 1"));
  YARNO_TRY(live.bind_all(session_uid, now_text));
  YARNO_TRY_ASSIGN(auto reused, read_choice(live, true));
  if (reused) return reused;
  // Fresh prompts skip held assignments; the live-attempt query above applies no such check.
  YARNO_TRY_ASSIGN(Statement next, connection.prepare(
      "SELECT a.uid,a.characters,a.subject_type,p.question FROM official_review_session_prompts p "
      "JOIN wanikani_assignments a ON a.uid=p.subject_uid "
      "WHERE p.session_uid=?1 AND p.state='pending' AND a.completed_locally_at IS NULL AND " NOT_HELD
      "ORDER BY p.position LIMIT 1"));
  YARNO_TRY(next.bind_all(session_uid));
  return read_choice(next, false);
}

}  // namespace

Result<std::optional<ReviewPrompt>> official_prompt_inner(Database& database, UtcTime now,
                                                          const std::optional<OfficialReviewSettings>& settings,
                                                          const SessionUidSource& new_session_uid) {
  const std::string now_text = format_rfc3339(now);
  using Answer = std::optional<ReviewPrompt>;
  return database.in_transaction([&](Connection& connection) -> Result<Answer> {
    // One pass over the due, open assignments answers both the data check and `remaining`:
    // nothing below changes an assignment.
    YARNO_TRY_ASSIGN(DueAssignments due, due_assignments(connection, now_text));
    const bool incomplete = due.incomplete > 0;
    // Refuses before any write, so expired attempts stay until the data is complete.
    if (incomplete) return AppError::FreshSyncRequired;
    // Covers attempts of every owner, not only "wanikani".
    YARNO_TRY(connection.execute("DELETE FROM review_attempts WHERE expires_at<=?1", now_text));

    YARNO_TRY_ASSIGN(std::optional<OpenSession> session, open_session(connection));
    if (session) {
      YARNO_TRY_ASSIGN(bool continues, session_continues(connection, *session, now_text, now));
      if (!continues) session.reset();
    }
    // Without settings the call only continues an open session and never starts one.
    if (!session && settings) {
      YARNO_TRY_ASSIGN(session, new_session(connection, *settings, now_text, new_session_uid));
    }

    // Counts every due, open assignment with complete data, including those held by a pending or
    // ambiguous post.
    const std::uint32_t remaining = due.complete;
    if (!session) return Answer();
    YARNO_TRY_ASSIGN(std::optional<ChosenPrompt> chosen, choose_prompt(connection, session->uid, now_text));
    if (!chosen) return Answer();
    YARNO_TRY_ASSIGN(OfficialReviewOrdering ordering, parse_official_ordering(session->ordering));
    ReviewPrompt prompt;
    // A reused attempt is shown again; otherwise a new attempt is made for the chosen prompt.
    if (chosen->attempt_uid) {
      YARNO_TRY_ASSIGN(prompt, official_prompt_for(connection, session->uid, *chosen->attempt_uid,
                                                   chosen->characters, chosen->subject_type, chosen->question,
                                                   ordering, remaining));
    } else {
      YARNO_TRY_ASSIGN(prompt, create_official_attempt_for(connection, session->uid, chosen->subject_uid,
                                                           chosen->characters, chosen->subject_type, chosen->question,
                                                           ordering, remaining, now));
    }
    // Study time is recorded only when a question is actually handed out.
    YARNO_TRY(record_study_time_with_policy(connection, StudyTimeActivity::Wanikani, now, false));
    return Answer(std::move(prompt));
  });
}

Status retire_official_session(Connection& connection, std::string_view session_uid, UtcTime now) {
  // Unlike finishing in `session_continues`, retiring also deletes the session's attempts, prompts
  // and items.
  YARNO_TRY(connection.execute(
      "UPDATE official_review_sessions SET finished_at=?2 WHERE uid=?1 AND finished_at IS NULL", session_uid,
      format_rfc3339(now)));
  YARNO_TRY(connection.execute("DELETE FROM review_attempts WHERE session_uid=?1 AND owner='wanikani'", session_uid));
  YARNO_TRY(connection.execute("DELETE FROM official_review_session_prompts WHERE session_uid=?1", session_uid));
  YARNO_TRY(connection.execute("DELETE FROM official_review_session_items WHERE session_uid=?1", session_uid));
  return {};
}

Result<PendingOfficialReview> create_official_pending(Connection& connection, std::string_view attempt_uid,
                                                      std::int64_t assignment_id, std::uint32_t incorrect_meaning,
                                                      std::uint32_t incorrect_reading, UtcTime now) {
  // The post gets a fresh UUID version 7 uid, and `created_at` is the same time text that consumes
  // the attempt.
  PendingOfficialReview pending{new_uid_v7(), format_rfc3339(now), assignment_id, incorrect_meaning,
                                incorrect_reading};
  YARNO_TRY(connection.execute("UPDATE review_attempts SET consumed_at=?2 WHERE uid=?1 AND consumed_at IS NULL",
                               attempt_uid, pending.created_at));
  // Starts as "pending", which holds the assignment under NOT_HELD until `finish_official` or
  // `recover_abandoned_official` moves the row.
  YARNO_TRY(connection.execute(
      "INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
      "last_error) VALUES(?1,?2,?3,?4,?5,'pending',NULL)",
      pending.outbox_uid, assignment_id, incorrect_meaning, incorrect_reading, pending.created_at));
  return pending;
}

}  // namespace yarno::database
