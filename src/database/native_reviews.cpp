/*
 * Serves review prompts for the user's own Japanese cards and applies their ratings, each public
 * call inside one database transaction. native_prompt first deletes stale attempts, then either
 * re-offers an open attempt or opens a new one on the next due card. Both lookups are built from
 * one shared column list and read through NativePromptPresentationRow. rate_native accepts only an
 * open own-card attempt, runs the FSRS scheduler on the card's stored memory, and writes the
 * attempt, event, card, activity and study time in that order. The attempt uid is what ties a
 * handed-out prompt to its later rating.
 */
#include "database/native_reviews.hpp"

#include "core/uuid.hpp"
#include "database/fsrs_settings.hpp"
#include "database/native_cards.hpp"
#include "database/study_time.hpp"
#include "domain/fsrs_parameters.hpp"

namespace yarno::database {

namespace {

// Columns 1 to 10 of both prompt queries; `nc` is the card, ?1 now, ?2 the language.
constexpr const char* kPresentationColumns =
    "nc.prompt,nc.reading,nc.answer,nc.context_sentence,nc.context_translation,"
    "(SELECT count(*) FROM native_cards d WHERE d.language_code=?2 AND d.archived_at IS NULL AND d.due_at<=?1),"
    "(SELECT a.uid FROM native_card_media_attachments a WHERE a.card_uid=nc.uid AND a.kind='episode_audio' "
    "ORDER BY a.created_at LIMIT 1),"
    "(SELECT a.uid FROM native_card_media_attachments a WHERE a.card_uid=nc.uid AND a.kind='card_image' "
    "ORDER BY a.created_at LIMIT 1),"
    "(SELECT a.alt_text FROM native_card_media_attachments a WHERE a.card_uid=nc.uid AND a.kind='card_image' "
    "ORDER BY a.created_at LIMIT 1),"
    "(SELECT a.image_side FROM native_card_media_attachments a WHERE a.card_uid=nc.uid AND a.kind='card_image' "
    "ORDER BY a.created_at LIMIT 1) ";

// Matches open own-card attempts on active Japanese cards. Ordering by the attempt uid gives one
// fixed choice when several are open.
constexpr const char* kReofferFrom =
    "FROM review_attempts ra JOIN native_cards nc ON nc.uid=ra.subject_uid WHERE ra.owner='native_fsrs' "
    "AND nc.language_code=?2 AND nc.archived_at IS NULL AND ra.consumed_at IS NULL AND ra.expires_at>?1 "
    "ORDER BY ra.uid LIMIT 1";

// Matches due active cards that have no open attempt of any owner, so a card already handed out is
// not picked again until its attempt is consumed or expires. With INDEXED BY, SQLite fails to
// prepare the statement if that index is missing, instead of scanning.
constexpr const char* kNextDueFrom =
    "FROM native_cards nc INDEXED BY native_cards_language_active_due_idx WHERE nc.language_code=?2 "
    "AND nc.archived_at IS NULL AND nc.due_at<=?1 AND NOT EXISTS(SELECT 1 FROM review_attempts r "
    "WHERE r.subject_uid=nc.uid AND r.consumed_at IS NULL AND r.expires_at>?1) "
    "ORDER BY nc.due_at, nc.review_order, nc.id LIMIT 1";

// The two prompt queries, each an id column and the presentation columns.
const std::string& reoffer_query() {
  // Built on first use only. C++ initializes a function-local static once even under concurrent
  // calls, and every later call returns the same string.
  static const std::string query = std::string("SELECT ra.uid,").append(kPresentationColumns).append(kReofferFrom);
  return query;
}
const std::string& next_due_query() {
  static const std::string query = std::string("SELECT nc.uid,").append(kPresentationColumns).append(kNextDueFrom);
  return query;
}

// Runs one prompt query; none when it finds no row, else column 0 and the presentation row.
Result<std::optional<std::pair<std::string, NativePromptPresentationRow>>> prompt_row(Connection& connection,
                                                                                       const std::string& sql,
                                                                                       const std::string& now_text) {
  using Found = std::optional<std::pair<std::string, NativePromptPresentationRow>>;
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  // ?1 is the current time and ?2 the language, the two parameters used by every part of both
  // queries.
  YARNO_TRY(query.bind_all(now_text, "ja"));
  YARNO_TRY_ASSIGN(bool found, query.step());
  if (!found) return Found();
  YARNO_TRY_ASSIGN(std::string id, query.column_text(0));
  // Column 0 is the attempt uid or the card uid, depending on the query. It is read here, and the
  // presentation columns start at 1.
  YARNO_TRY_ASSIGN(NativePromptPresentationRow row, NativePromptPresentationRow::read_after_id(query));
  return Found(std::pair{std::move(id), std::move(row)});
}

// Whole days from the last review to now, truncated toward zero; 0 when none, unreadable or
// in the future.
std::uint32_t elapsed_days(const std::optional<std::string>& last_review_at, UtcTime now) {
  if (!last_review_at) return 0;
  auto last = parse_rfc3339(*last_review_at);
  if (!last) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
  if (seconds <= 0) return 0;
  // Example: a last review 200000 seconds before now gives 200000 / 86400 = 2 whole days.
  auto days = seconds / 86'400;
  // A day count beyond the uint32 range is clamped to its maximum rather than wrapped.
  return days > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(days);
}

}  // namespace

// Reads from column 1 on, because column 0 belongs to the caller's id.
Result<NativePromptPresentationRow> NativePromptPresentationRow::read_after_id(const Statement& row) {
  NativePromptPresentationRow out;
  YARNO_TRY_ASSIGN(out.prompt, row.column_text(1));
  YARNO_TRY_ASSIGN(out.reading, row.column_text(2));
  YARNO_TRY_ASSIGN(out.answer, row.column_text(3));
  YARNO_TRY_ASSIGN(out.context_sentence, row.column_optional_text(4));
  YARNO_TRY_ASSIGN(out.context_translation, row.column_optional_text(5));
  YARNO_TRY_ASSIGN(out.due_count, row.column_int(6));
  YARNO_TRY_ASSIGN(out.audio_attachment_id, row.column_optional_text(7));
  YARNO_TRY_ASSIGN(out.image_attachment_id, row.column_optional_text(8));
  YARNO_TRY_ASSIGN(out.image_alt_text, row.column_optional_text(9));
  YARNO_TRY_ASSIGN(out.image_side, row.column_optional_text(10));
  return out;
}

// Rvalue-qualified: it moves the strings out, so the row must not be used afterwards.
NativeReviewPrompt NativePromptPresentationRow::into_prompt(std::string attempt_id) && {
  NativeReviewPrompt prompt;
  prompt.attempt_id = std::move(attempt_id);
  prompt.characters = std::move(this->prompt);
  prompt.context_sentence = std::move(context_sentence);
  prompt.context_translation = std::move(context_translation);
  prompt.accepted_answer = std::move(answer);
  prompt.accepted_reading = std::move(reading);
  // Keeps only the low 32 bits of the count. For example, 2^32 + 5 becomes 5.
  prompt.remaining = static_cast<std::uint32_t>(static_cast<std::uint64_t>(due_count));
  prompt.audio_attachment_id = std::move(audio_attachment_id);
  prompt.image_attachment_id = std::move(image_attachment_id);
  prompt.image_attachment_alt = std::move(image_alt_text);
  prompt.image_attachment_side = std::move(image_side);
  return prompt;
}

Result<std::optional<NativeReviewPrompt>> native_prompt(Database& database, UtcTime now) {
  // Formatted once, so the cleanup, both lookups and the expiry comparisons all use the same
  // instant.
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<std::optional<NativeReviewPrompt>> {
    // Runs before the lookups, so an expired attempt is neither re-offered nor left blocking its
    // card through the NOT EXISTS check in kNextDueFrom.
    YARNO_TRY(connection.execute(
        "DELETE FROM review_attempts WHERE expires_at<=?1 OR (owner='native_fsrs' AND consumed_at IS NOT NULL)",
        now_text));
    YARNO_TRY_ASSIGN(auto reoffer,
                     prompt_row(connection, reoffer_query(), now_text));
    // A re-offer returns the existing attempt id with its original expiry; nothing is inserted.
    if (reoffer) {
      YARNO_TRY(record_study_time_with_policy(connection, StudyTimeActivity::YarnoCards, now, false));
      return std::optional(std::move(reoffer->second).into_prompt(std::move(reoffer->first)));
    }
    YARNO_TRY_ASSIGN(auto due,
                     prompt_row(connection, next_due_query(), now_text));
    // With no open attempt and no due card, the answer is none and no study time is recorded.
    if (!due) return std::optional<NativeReviewPrompt>();
    std::string attempt = new_uid_v7();
    // Opens a meaning attempt for kNativeAttemptLifetime. Until it expires or is consumed, its
    // card is found by the re-offer query and skipped by the due query.
    YARNO_TRY(connection.execute(
        "INSERT INTO review_attempts(uid,owner,subject_uid,question,expires_at,consumed_at) "
        "VALUES(?1,'native_fsrs',?2,'meaning',?3,NULL)",
        attempt, due->first, format_rfc3339(now + kNativeAttemptLifetime)));
    YARNO_TRY(record_study_time_with_policy(connection, StudyTimeActivity::YarnoCards, now, false));
    return std::optional(std::move(due->second).into_prompt(std::move(attempt)));
  });
}

Result<AnswerReceipt> rate_native(Database& database, std::string_view attempt_uid, domain::NativeRating rating,
                                  UtcTime now) {
  const std::string now_text = format_rfc3339(now);
  const std::string_view rating_text = domain::native_rating_text(rating);
  return database.in_transaction([&](Connection& connection) -> Result<AnswerReceipt> {
    // The join and its conditions check every requirement of an open own-card attempt at once. An
    // unknown, foreign, consumed or expired attempt, or an archived card, all show up as no row.
    YARNO_TRY_ASSIGN(Statement card, connection.prepare(
        "SELECT nc.uid,nc.answer,nc.fsrs_state_json,nc.last_review_at,nc.learning_phase,nc.learning_step_index "
        "FROM review_attempts ra JOIN native_cards nc ON nc.uid=ra.subject_uid WHERE ra.uid=?1 "
        "AND ra.owner='native_fsrs' AND nc.language_code='ja' AND nc.archived_at IS NULL "
        "AND ra.consumed_at IS NULL AND ra.expires_at>?2"));
    YARNO_TRY(card.bind_all(attempt_uid, now_text));
    YARNO_TRY_ASSIGN(bool found, card.step());
    if (!found) return AppError::InvalidReviewAttempt;
    YARNO_TRY_ASSIGN(std::string card_uid, card.column_text(0));
    YARNO_TRY_ASSIGN(std::string answer, card.column_text(1));
    YARNO_TRY_ASSIGN(std::optional<std::string> before, card.column_optional_text(2));
    YARNO_TRY_ASSIGN(std::optional<std::string> last_review_at, card.column_optional_text(3));
    YARNO_TRY_ASSIGN(std::string phase, card.column_text(4));
    YARNO_TRY_ASSIGN(std::int64_t step, card.column_int(5));
    // A negative stored step cannot become the scheduler's unsigned step index.
    if (step < 0) return AppError::UnsupportedDatabaseVersion;

    std::optional<domain::NativeMemory> memory;
    // No stored state means the card was never scheduled, and the scheduler gets no memory.
    if (before) {
      auto parsed = domain::parse_native_memory(*before);
      if (!parsed.ok()) return AppError::InvalidImport;
      memory = *parsed;
    }
    // The parameters are read inside the transaction, and their version is stored with the review
    // event. This way each event records which parameter set produced its after state.
    YARNO_TRY_ASSIGN(domain::FsrsParameters parameters, fsrs_parameters_tx(connection));
    YARNO_TRY_ASSIGN(std::string version, domain::fsrs_parameter_version(parameters));
    YARNO_TRY_ASSIGN(domain::NativeSchedule schedule,
                     domain::schedule_native(memory, rating, elapsed_days(last_review_at, now), parameters, phase,
                                             static_cast<std::uint32_t>(step), now, attempt_uid));
    const std::string after = domain::write_native_memory(schedule.memory());

    // Once consumed, a repeated rating of the same attempt fails the lookup above. The next
    // native_prompt deletes the consumed attempt.
    YARNO_TRY(connection.execute("UPDATE review_attempts SET consumed_at=?2 WHERE uid=?1", attempt_uid, now_text));
    // before is bound exactly as read, so a card's first review stores a NULL before_json.
    YARNO_TRY(connection.execute(
        "INSERT INTO native_review_events(uid,card_uid,attempt_uid,rating,reviewed_at,before_json,after_json,"
        "fsrs_parameter_version) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
        new_uid_v7(), card_uid, attempt_uid, rating_text, now_text, before, after, version));
    YARNO_TRY(connection.execute(
        "UPDATE native_cards SET fsrs_state_json=?2,due_at=?3,last_review_at=?4,learning_phase=?5,"
        "learning_step_index=?6 WHERE uid=?1 AND language_code='ja'",
        card_uid, after, format_rfc3339(schedule.due), now_text, schedule.phase,
        static_cast<std::int64_t>(schedule.step_index)));
    // The activity payload is a one-key JSON object holding the rating text.
    YARNO_TRY(insert_native_activity_tx(connection, "native_review", card_uid,
                                        R"({"rating":")" + std::string(rating_text) + "\"}", now_text));
    YARNO_TRY(record_study_time_with_policy(connection, StudyTimeActivity::YarnoCards, now, false));
    // Only Again counts as incorrect. The receipt carries the card's answer and is never marked
    // synced.
    return AnswerReceipt{rating != domain::NativeRating::Again, std::move(answer), "Native FSRS schedule updated.",
                         false};
  });
}

}  // namespace yarno::database
