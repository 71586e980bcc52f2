/*
 * Opens review attempts for an official session and builds the prompt the learner is shown.
 * create_next_official_attempt picks the session's first askable pending prompt and hands it to
 * create_official_attempt_for. That function inserts a review_attempts row and an
 * official_review_progress row seeded from the prompt's stored misses, then calls
 * official_prompt_for. official_prompt_for assembles the ReviewPrompt from the session's progress
 * counts and settings row. Every function uses the caller's connection, so the attempt and its
 * progress row commit or roll back with the caller's transaction. official_due_count is a separate
 * count used for the remaining figure.
 */
#include "database/official_attempts.hpp"

#include "core/uuid.hpp"
#include "database/row_readers.hpp"
#include "database/wanikani_character_images.hpp"

namespace yarno::database {

Result<std::pair<std::uint32_t, std::uint32_t>> official_session_progress(Connection& connection,
                                                                         std::string_view session_uid) {
  // An aggregate query always returns one row, even for an unknown session. count(*) is then 0 and
  // coalesce turns the NULL sum into 0, so an unknown session reads as (0, 0) and is not reported
  // as missing. sum(state='complete') adds 1 for each complete prompt.
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT count(*),coalesce(sum(state='complete'),0) FROM official_review_session_prompts WHERE session_uid=?1"));
  YARNO_TRY(query.bind_all(session_uid));
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(std::uint32_t total, column_u32(query, 0));
  YARNO_TRY_ASSIGN(std::uint32_t complete, column_u32(query, 1));
  return std::pair{total, complete};
}

Result<ReviewPrompt> create_official_attempt_for(Connection& connection, std::string_view session_uid,
                                                 std::string_view subject_uid, std::string_view characters,
                                                 const std::optional<std::string>& subject_type,
                                                 std::string_view question, OfficialReviewOrdering ordering,
                                                 std::uint32_t remaining, UtcTime now) {
  const std::string attempt = new_uid_v7();
  // The owner is fixed to 'wanikani' and consumed_at starts as NULL. The expiry is stored as RFC
  // 3339 text of now plus 1800 seconds, so an attempt opened at 12:00:00Z expires at 12:30:00Z.
  YARNO_TRY(connection.execute(
      "INSERT INTO review_attempts(uid,owner,subject_uid,question,expires_at,consumed_at,session_uid) "
      "VALUES(?1,'wanikani',?2,?3,?4,NULL,?5)",
      attempt, subject_uid, question, format_rfc3339(now + kOfficialAttemptLifetime), session_uid));

  // The miss count kept on the session prompt survives requeues, so a question asked again carries
  // its earlier misses into the new attempt's counters.
  YARNO_TRY_ASSIGN(Statement prompt, connection.prepare(
      "SELECT incorrect_count FROM official_review_session_prompts "
      "WHERE session_uid=?1 AND subject_uid=?2 AND question=?3"));
  YARNO_TRY(prompt.bind_all(session_uid, subject_uid, question));
  YARNO_TRY(prompt.step_row());
  YARNO_TRY_ASSIGN(std::uint32_t misses, column_u32(prompt, 0));
  // Only the asked question's counter is seeded, and any question other than "meaning" counts as
  // reading. For example, a reading prompt with 2 misses gives incorrect_meaning 0 and
  // incorrect_reading 2.
  const bool meaning = question == "meaning";
  YARNO_TRY(connection.execute(
      "INSERT INTO official_review_progress(attempt_uid,incorrect_meaning,incorrect_reading) VALUES(?1,?2,?3)",
      attempt, meaning ? misses : 0U, meaning ? 0U : misses));

  return official_prompt_for(connection, session_uid, attempt, characters, subject_type, question, ordering,
                             remaining);
}

Result<ReviewPrompt> official_prompt_for(Connection& connection, std::string_view session_uid,
                                         std::string attempt_uid, std::string_view characters,
                                         const std::optional<std::string>& subject_type, std::string_view question,
                                         OfficialReviewOrdering ordering, std::uint32_t remaining) {
  // The progress pair covers the whole session: first is all prompts, second the complete ones.
  YARNO_TRY_ASSIGN(auto progress, official_session_progress(connection, session_uid));
  YARNO_TRY_ASSIGN(Statement session, connection.prepare(
      "SELECT batch_size,pronunciation_audio_enabled FROM official_review_sessions WHERE uid=?1"));
  YARNO_TRY(session.bind_all(session_uid));
  YARNO_TRY(session.step_row());
  YARNO_TRY_ASSIGN(std::uint32_t batch_size, column_u32(session, 0));
  // Audio is stored as an integer, and any nonzero value reads as enabled.
  YARNO_TRY_ASSIGN(std::int64_t audio, session.column_int(1));

  ReviewPrompt out;
  out.attempt_id = std::move(attempt_uid);
  out.characters = std::string(characters);
  // An item with no character text gets an image looked up through the attempt uid. The attempt
  // row must therefore already exist, which is why create_official_attempt_for inserts it before
  // calling this function.
  if (out.characters.empty()) {
    YARNO_TRY_ASSIGN(out.character_image, official_character_image_tx(connection, out.attempt_id));
  }
  out.subject_type = subject_type;
  out.question = std::string(question);
  out.remaining = remaining;
  out.batch_prompts = progress.first;
  out.batch_prompts_complete = progress.second;
  out.ordering = ordering;
  // The batch size and audio switch come from the session row, but the ordering is the value the
  // caller passed in.
  out.session_settings = OfficialReviewSettings{batch_size, ordering, audio != 0};
  return out;
}

Result<ReviewPrompt> create_next_official_attempt(Connection& connection, std::string_view session_uid,
                                                  OfficialReviewOrdering ordering, std::uint32_t remaining,
                                                  UtcTime now) {
  // The inner join skips a prompt whose assignment row no longer exists; such a prompt is not
  // reported. Prompts of locally completed items are skipped as well.
  YARNO_TRY_ASSIGN(Statement next, connection.prepare(
      "SELECT a.uid,a.characters,a.subject_type,p.question FROM official_review_session_prompts p "
      "JOIN wanikani_assignments a ON a.uid=p.subject_uid "
      "WHERE p.session_uid=?1 AND p.state='pending' AND a.completed_locally_at IS NULL "
      "AND NOT EXISTS(SELECT 1 FROM official_review_outbox o WHERE o.assignment_id=a.external_assignment_id "
      "AND o.status IN('pending','ambiguous')) ORDER BY p.position LIMIT 1"));
  YARNO_TRY(next.bind_all(session_uid));
  YARNO_TRY_ASSIGN(bool found, next.step());
  if (!found) return AppError::InvalidReviewAttempt;
  YARNO_TRY_ASSIGN(std::string subject_uid, next.column_text(0));
  YARNO_TRY_ASSIGN(std::string characters, next.column_text(1));
  YARNO_TRY_ASSIGN(std::string subject_type, next.column_text(2));
  YARNO_TRY_ASSIGN(std::string question, next.column_text(3));
  return create_official_attempt_for(connection, session_uid, subject_uid, characters, subject_type, question,
                                     ordering, remaining, now);
}

Result<std::uint32_t> official_due_count(Connection& connection, std::string_view now_text) {
  // Only 'ja' official rows with subject id, level and meaning mnemonic all present are counted.
  // available_at is compared with now_text as text, so now_text must be in the stored format.
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT count(*) FROM wanikani_assignments WHERE language_code='ja' AND source='official' "
      "AND subject_id IS NOT NULL AND level IS NOT NULL AND meaning_mnemonic IS NOT NULL "
      "AND available_at<=?1 AND completed_locally_at IS NULL"));
  YARNO_TRY(query.bind_all(now_text));
  YARNO_TRY(query.step_row());
  return column_u32(query, 0);
}

}  // namespace yarno::database
