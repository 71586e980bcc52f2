/*
 * Makes a native card from a word picked in a subtitle cue, in two steps. reserve_subtitle_card
 * checks the texts and the cue. It confirms that the cue is on record for the episode's session,
 * that the word is still unknown, and that it clashes with no active card and no other
 * reservation, then stores a reservation. finalize_subtitle_card re-checks that the same inputs
 * match that reservation. It then writes the card, its source, an optional audio attachment and an
 * activity, and removes the reservation, all in one transaction, and the reservation uid becomes
 * the card uid. create_subtitle_card runs both steps without audio and drops the reservation when
 * finalizing fails.
 */
#include "database/subtitle_cards.hpp"

#include <limits>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/native_card_fields.hpp"
#include "database/native_decks.hpp"
#include "database/row_readers.hpp"
#include "database/word_states.hpp"

namespace yarno::database {

namespace {

// These limits count Unicode scalar values, not bytes.
constexpr std::size_t kMaxExpressionChars = 256;
constexpr std::size_t kMaxReadingChars = 128;
constexpr std::size_t kMaxMeaningChars = 256;

// The texts as stored: each trimmed, after the checks on the text as given.
struct CardTexts {
  std::string expression;
  std::string reading;
  std::string meaning;
};

// Length and characters are judged on the text as given, including surrounding spaces. Emptiness
// is judged after trimming, so "  " is refused as expression or meaning but accepted as a reading
// and stored as empty.
Status check_text(std::string_view text, std::size_t max_chars, bool may_be_empty) {
  if (!text::is_valid_utf8(text) || text::has_control(text) || text::scalar_count(text) > max_chars)
    return AppError::InvalidImport;
  if (!may_be_empty && text::trim(text).empty()) return AppError::InvalidImport;
  return {};
}

Result<CardTexts> checked_texts(const SubtitleCardInput& input) {
  YARNO_TRY(check_text(input.expression, kMaxExpressionChars, false));
  YARNO_TRY(check_text(input.reading, kMaxReadingChars, true));
  YARNO_TRY(check_text(input.meaning, kMaxMeaningChars, false));
  return CardTexts{text::trimmed(input.expression), text::trimmed(input.reading), text::trimmed(input.meaning)};
}

// The cue's times as SQL integers; times past the 64-bit signed range cannot be on record.
struct CueTimes {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The end must be after the start and within the signed range. Because the start is below the end,
// it fits too.
Result<CueTimes> cue_times(const integrations::mpv::SubtitleCue& cue) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (cue.end_ms <= cue.start_ms || cue.end_ms > kMax) return AppError::InvalidImport;
  return CueTimes{static_cast<std::int64_t>(cue.start_ms), static_cast<std::int64_t>(cue.end_ms)};
}

Status check_source_ids(const SubtitleCardSource& source) {
  YARNO_TRY(require_uuid(source.episode_uid));
  return require_uuid(source.session_uid);
}

// Unlike the single-row helper of the sync code, this one is true whenever the query yields any
// row.
Result<bool> exists(Connection& connection, std::string_view sql, const auto&... args) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.bind_all(args...));
  return query.step();
}

// An active card whose prompt or reading equals the expression or, when given, the reading.
Status refuse_card_clash(Connection& connection, const CardTexts& texts) {
  // The ?2<>'' guard skips an empty reading. Without it, every card with an empty reading would
  // clash.
  YARNO_TRY_ASSIGN(bool clash, exists(connection,
      "SELECT 1 FROM native_cards WHERE language_code='ja' AND archived_at IS NULL AND "
      "(prompt=?1 OR reading=?1 OR (?2<>'' AND (prompt=?2 OR reading=?2))) LIMIT 1",
      texts.expression, texts.reading));
  if (clash) return AppError::InvalidImport;
  return {};
}

// Holds the cue times as non-negative numbers, the episode and session ids, the expression and
// whether audio was asked for.
std::string activity_properties(bool audio, const CueTimes& cue, const SubtitleCardSource& source,
                                const std::string& expression) {
  Json properties = Json::object();
  properties["audio"] = audio;
  properties["cueEndMs"] = static_cast<std::uint64_t>(cue.end);
  properties["cueStartMs"] = static_cast<std::uint64_t>(cue.start);
  properties["episodeId"] = source.episode_uid;
  properties["expression"] = expression;
  properties["sessionId"] = source.session_uid;
  return properties.dump();
}

// The attachment must be audio/wav and describe the same episode, session and cue, to the
// millisecond.
Status check_attachment(const NativeCardAttachmentInput& attachment, const SubtitleCardSource& source,
                        const CueTimes& cue) {
  YARNO_TRY(require_uuid(attachment.uid));
  if (attachment.content_type != "audio/wav" || attachment.source_episode_uid != source.episode_uid ||
      attachment.source_session_uid != source.session_uid || attachment.cue_start_ms != cue.start ||
      attachment.cue_end_ms != cue.end)
    return AppError::InvalidImport;
  return {};
}

}  // namespace

Result<std::string> reserve_subtitle_card(Database& database, const SubtitleCardInput& input,
                                          const SubtitleCardSource& source, UtcTime now) {
  // All checks that need no database run before the transaction starts.
  YARNO_TRY(check_source_ids(source));
  YARNO_TRY_ASSIGN(CardTexts texts, checked_texts(input));
  YARNO_TRY_ASSIGN(CueTimes cue, cue_times(source.cue));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<std::string> {
    // The cue must sit in a session linked to this episode, with both being Japanese, and must
    // match in start, end and exact text.
    YARNO_TRY_ASSIGN(bool on_record, exists(connection,
        "SELECT 1 FROM immersion_episode_subtitle_sessions h "
        "JOIN immersion_episodes e ON e.uid=h.episode_uid AND e.language_code='ja' "
        "JOIN subtitle_sessions s ON s.uid=h.session_uid AND s.language_code='ja' "
        "JOIN subtitle_cues c ON c.session_uid=h.session_uid "
        "WHERE h.episode_uid=?1 AND h.session_uid=?2 AND c.start_ms=?3 AND c.end_ms=?4 AND c.text=?5 LIMIT 1",
        source.episode_uid, source.session_uid, cue.start, cue.end, source.cue.text));
    if (!on_record) return AppError::InvalidImport;
    YARNO_TRY_ASSIGN(ImmersionWordPresentation state, word_state(connection, texts.expression, now));
    // Only a word still in the unknown state can become a card.
    if (state.state != SubtitleStudyState::Unknown) return AppError::InvalidImport;
    YARNO_TRY(refuse_card_clash(connection, texts));
    // Applies the same matching rule as for cards, so two pending reservations can never hold the
    // same word.
    YARNO_TRY_ASSIGN(bool reserved, exists(connection,
        "SELECT 1 FROM subtitle_card_reservations WHERE language_code='ja' AND "
        "(expression=?1 OR reading=?1 OR (?2<>'' AND (expression=?2 OR reading=?2))) LIMIT 1",
        texts.expression, texts.reading));
    if (reserved) return AppError::InvalidImport;
    // Called only for its check here; the deck is resolved again when the card is finalized.
    YARNO_TRY(deck_uid_for_new_card(connection, input.deck_uid));
    std::string uid = new_uid_v7();
    YARNO_TRY(connection.execute(
        "INSERT INTO subtitle_card_reservations(uid,episode_uid,session_uid,cue_start_ms,cue_end_ms,cue_text,"
        "expression,reading,meaning,include_audio,created_at,language_code) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,'ja')",
        uid, source.episode_uid, source.session_uid, cue.start, cue.end, source.cue.text, texts.expression,
        texts.reading, texts.meaning, input.include_audio, now_text));
    return uid;
  });
}

Result<ImportReceipt> finalize_subtitle_card(Database& database, std::string_view reservation_uid,
                                             const SubtitleCardInput& input, const SubtitleCardSource& source,
                                             const std::optional<NativeCardAttachmentInput>& attachment, UtcTime now) {
  YARNO_TRY(require_uuid(reservation_uid));
  YARNO_TRY(check_source_ids(source));
  YARNO_TRY_ASSIGN(CueTimes cue, cue_times(source.cue));
  if (attachment) YARNO_TRY(check_attachment(*attachment, source, cue));
  YARNO_TRY_ASSIGN(CardTexts texts, checked_texts(input));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<ImportReceipt> {
    // Every field must equal what was reserved, so inputs that changed between the two steps are
    // refused.
    YARNO_TRY_ASSIGN(bool matches, exists(connection,
        "SELECT 1 FROM subtitle_card_reservations WHERE uid=?1 AND episode_uid=?2 AND session_uid=?3 AND "
        "cue_start_ms=?4 AND cue_end_ms=?5 AND cue_text=?6 AND expression=?7 AND reading=?8 AND meaning=?9 AND "
        "include_audio=?10 AND language_code='ja'",
        reservation_uid, source.episode_uid, source.session_uid, cue.start, cue.end, source.cue.text,
        texts.expression, texts.reading, texts.meaning, input.include_audio));
    if (!matches) return AppError::InvalidImport;
    // Repeated because a card for the word may have been created since the reservation.
    YARNO_TRY(refuse_card_clash(connection, texts));
    YARNO_TRY_ASSIGN(std::int64_t order, next_native_review_order(connection));
    YARNO_TRY_ASSIGN(std::string deck, deck_uid_for_new_card(connection, input.deck_uid));
    YARNO_TRY_ASSIGN(Statement title_query, connection.prepare(
        "SELECT display_title FROM immersion_episodes WHERE uid=?1 AND language_code='ja'"));
    YARNO_TRY(title_query.bind_all(source.episode_uid));
    // Fails when the episode row no longer exists.
    YARNO_TRY(title_query.step_row());
    YARNO_TRY_ASSIGN(std::string title, title_query.column_text(0));
    // The reservation uid is reused as the card uid. The card is due at its creation time (?8
    // fills both), has no FSRS state yet, and takes the trimmed cue text as its context sentence.
    YARNO_TRY(connection.execute(
        "INSERT INTO native_cards(uid,prompt,reading,answer,context_sentence,deck_uid,review_order,fsrs_state_json,"
        "due_at,created_at,language_code) VALUES(?1,?2,?3,?4,?5,?6,?7,NULL,?8,?8,'ja')",
        reservation_uid, texts.expression, texts.reading, texts.meaning, text::trimmed(source.cue.text), deck, order,
        now_text));
    YARNO_TRY(connection.execute(
        "INSERT INTO native_card_sources(card_uid,source_type,episode_uid,episode_title,cue_start_ms,cue_end_ms,"
        "created_at) VALUES(?1,'episode',?2,?3,?4,?5,?6)",
        reservation_uid, source.episode_uid, title, cue.start, cue.end, now_text));
    if (attachment) {
      YARNO_TRY(connection.execute(
          "INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,source_episode_uid,"
          "source_session_uid,cue_start_ms,cue_end_ms,created_at) VALUES(?1,?2,'episode_audio',?3,?4,?5,?6,?7,?8,?9)",
          attachment->uid, reservation_uid, attachment->file_path, attachment->content_type,
          attachment->source_episode_uid, attachment->source_session_uid, attachment->cue_start_ms,
          attachment->cue_end_ms, now_text));
    }
    // Removed inside the same transaction, so any earlier failure leaves the reservation in place.
    YARNO_TRY(connection.execute("DELETE FROM subtitle_card_reservations WHERE uid=?1", reservation_uid));
    YARNO_TRY_ASSIGN(std::string activity,
                     insert_native_activity_tx(connection, "immersion_card_created", std::nullopt,
                                               activity_properties(input.include_audio, cue, source, texts.expression),
                                               now_text));
    // A receipt for one card together with the new activity's uid.
    return ImportReceipt{1, std::move(activity)};
  });
}

Result<ImportReceipt> create_subtitle_card(Database& database, const SubtitleCardInput& input,
                                           const SubtitleCardSource& source, UtcTime now) {
  YARNO_TRY_ASSIGN(std::string reservation, reserve_subtitle_card(database, input, source, now));
  // No attachment is passed, so a card made this way never has audio.
  auto receipt = finalize_subtitle_card(database, reservation, input, source, std::nullopt, now);
  // The deletion's outcome is ignored, so the caller always receives finalize's error.
  if (!receipt.ok()) (void)delete_subtitle_card_reservation(database, reservation);
  return receipt;
}

// Runs without a transaction. An unknown uid deletes nothing and still succeeds.
Status delete_subtitle_card_reservation(Database& database, std::string_view reservation_uid) {
  YARNO_TRY(require_uuid(reservation_uid));
  return database.with_connection([&](Connection& connection) -> Status {
    YARNO_TRY(connection.execute("DELETE FROM subtitle_card_reservations WHERE uid=?1", reservation_uid));
    return {};
  });
}

}  // namespace yarno::database
