/*
 * Converts a pending immersion card intent into a native card under the database lock and inside
 * one transaction. Inputs are validated before the lock is taken, and the intent is then loaded
 * with its episode title. A repeated request for an already created intent answers with the first
 * creation event. Otherwise the duplicate check, card insert, source insert, intent update and
 * activity event run in that order before commit. Any early return drops the transaction
 * uncommitted.
 */
#include "database/episode_word_cards.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/native_card_fields.hpp"
#include "database/native_decks.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// Both limits count Unicode scalars through text::scalar_count, not bytes.
constexpr std::size_t kMaxReadingChars = 128;
constexpr std::size_t kMaxMeaningChars = 256;

// The intent with its episode's title; a missing cue end is taken from the matching cue.
constexpr const char* kIntentSql =
    "SELECT i.expression,i.context,i.cue_start_ms,"
    "COALESCE(i.cue_end_ms,(SELECT c.end_ms FROM subtitle_cues c WHERE c.session_uid=i.session_uid "
    "AND c.start_ms=i.cue_start_ms AND c.text=i.context ORDER BY c.id LIMIT 1)),"
    "i.status,i.created_card_uid,e.display_title "
    "FROM immersion_card_intents i "
    "JOIN immersion_episode_subtitle_sessions h ON h.session_uid=i.session_uid "
    "JOIN immersion_episodes e ON e.uid=h.episode_uid "
    "WHERE h.episode_uid=?1 AND i.uid=?2 AND i.language_code='ja' AND e.language_code='ja' LIMIT 1";

// cue_end is empty only when the intent has none and no cue with the same session, start and text
// exists.
struct IntentRow {
  std::string expression;
  std::string context;
  std::int64_t cue_start = 0;
  std::optional<std::int64_t> cue_end;
  std::string status;
  std::optional<std::string> created_card;
  std::string episode_title;
};

// Rejects invalid UTF-8, control characters and texts over max_chars scalars; white space alone
// counts as empty, which only the reading may be.
Status check_text(std::string_view text, std::size_t max_chars, bool may_be_empty) {
  if (!text::is_valid_utf8(text) || text::has_control(text) || text::scalar_count(text) > max_chars)
    return AppError::InvalidImport;
  if (!may_be_empty && text::trim(text).empty()) return AppError::InvalidImport;
  return {};
}

Result<std::optional<IntentRow>> load_intent(Connection& connection, std::string_view episode_uid,
                                             std::string_view intent_uid) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(kIntentSql));
  YARNO_TRY(query.bind_all(episode_uid, intent_uid));
  YARNO_TRY_ASSIGN(bool found, query.step());
  // An intent of another episode or language, or one without a session link to the episode, is not
  // found; the caller reports this as invalid import.
  if (!found) return std::optional<IntentRow>();
  IntentRow row;
  YARNO_TRY_ASSIGN(row.expression, query.column_text(0));
  YARNO_TRY_ASSIGN(row.context, query.column_text(1));
  YARNO_TRY_ASSIGN(row.cue_start, query.column_int(2));
  YARNO_TRY_ASSIGN(row.cue_end, query.column_optional_int(3));
  YARNO_TRY_ASSIGN(row.status, query.column_text(4));
  YARNO_TRY_ASSIGN(row.created_card, query.column_optional_text(5));
  YARNO_TRY_ASSIGN(row.episode_title, query.column_text(6));
  return std::optional<IntentRow>(std::move(row));
}

// The first result of an intent converted before, or "unsupported database version" when its
// card is no longer active or its event is missing.
Result<ImportReceipt> repeated_result(Connection& connection, std::string_view intent_uid, const std::string& card) {
  YARNO_TRY_ASSIGN(Statement active, connection.prepare(
      "SELECT 1 FROM native_cards WHERE uid=?1 AND language_code='ja' AND archived_at IS NULL"));
  YARNO_TRY(active.bind_all(card));
  YARNO_TRY_ASSIGN(bool card_active, active.step());
  // The earliest creation event for the intent, by julianday and then by text, is the receipt of
  // the original conversion.
  YARNO_TRY_ASSIGN(Statement event, connection.prepare(
      "SELECT uid FROM activity_events WHERE event_type='immersion_card_created' AND language_code='ja' "
      "AND json_valid(properties_json) AND json_extract(properties_json,'$.intentId')=?1 "
      "ORDER BY julianday(occurred_at), occurred_at LIMIT 1"));
  YARNO_TRY(event.bind_all(intent_uid));
  YARNO_TRY_ASSIGN(bool event_found, event.step());
  if (!card_active || !event_found) return AppError::UnsupportedDatabaseVersion;
  YARNO_TRY_ASSIGN(std::string activity, event.column_text(0));
  // An imported count of 0 marks a repeat that wrote nothing.
  return ImportReceipt{0, std::move(activity)};
}

std::string activity_properties(const std::optional<std::int64_t>& cue_end, std::int64_t cue_start,
                                std::string_view episode_uid, std::string_view intent_uid) {
  Json properties = Json::object();
  // A missing cue end is written as JSON null rather than left out.
  properties["cueEndMs"] = cue_end ? Json(*cue_end) : Json(nullptr);
  properties["cueStartMs"] = cue_start;
  properties["episodeId"] = std::string(episode_uid);
  properties["intentId"] = std::string(intent_uid);
  return properties.dump();
}

}  // namespace

Result<ImportReceipt> create_episode_word_card(Database& database, std::string_view episode_uid,
                                               std::string_view intent_uid, std::string_view reading,
                                               std::string_view meaning, const std::optional<std::string>& deck_uid,
                                               UtcTime now) {
  // Ids and texts are checked before the lock is taken, so malformed requests never wait on it.
  YARNO_TRY(require_uuid(episode_uid));
  YARNO_TRY(require_uuid(intent_uid));
  YARNO_TRY(check_text(reading, kMaxReadingChars, true));
  YARNO_TRY(check_text(meaning, kMaxMeaningChars, false));
  const std::string now_text = format_rfc3339(now);
  YARNO_TRY_ASSIGN(auto guard, database.lock());
  Connection& connection = **guard;
  // Rolled back unless committed: a repeated request writes nothing either.
  YARNO_TRY_ASSIGN(Transaction transaction, Transaction::begin(connection));
  YARNO_TRY_ASSIGN(std::optional<IntentRow> intent, load_intent(connection, episode_uid, intent_uid));
  if (!intent) return AppError::InvalidImport;
  // created with a card uid takes the repeat path; created without one is inconsistent.
  if (intent->status == "created") {
    if (!intent->created_card) return AppError::UnsupportedDatabaseVersion;
    return repeated_result(connection, intent_uid, *intent->created_card);
  }
  // Any status other than pending, or a pending intent that already names a card, is inconsistent.
  if (intent->status != "pending" || intent->created_card) return AppError::UnsupportedDatabaseVersion;

  YARNO_TRY_ASSIGN(Statement duplicate, connection.prepare(
      "SELECT 1 FROM native_cards WHERE language_code='ja' AND archived_at IS NULL AND (prompt=?1 OR reading=?1) LIMIT 1"));
  YARNO_TRY(duplicate.bind_all(intent->expression));
  YARNO_TRY_ASSIGN(bool clash, duplicate.step());
  if (clash) return AppError::InvalidImport;
  std::string card_uid = new_uid_v7();
  // The review order and the deck are read inside the transaction, so they match the state the
  // inserts write into.
  YARNO_TRY_ASSIGN(std::int64_t order, next_native_review_order(connection));
  YARNO_TRY_ASSIGN(std::string deck, deck_uid_for_new_card(connection, deck_uid));
  // The card starts with no FSRS state and is due at its creation time, so it is due at once.
  YARNO_TRY(connection.execute(
      "INSERT INTO native_cards(uid,prompt,reading,answer,context_sentence,deck_uid,review_order,fsrs_state_json,"
      "due_at,created_at,language_code) VALUES(?1,?2,?3,?4,?5,?6,?7,NULL,?8,?8,'ja')",
      card_uid, intent->expression, text::trimmed(reading), text::trimmed(meaning), text::trimmed(intent->context),
      deck, order, now_text));
  YARNO_TRY(connection.execute(
      "INSERT INTO native_card_sources(card_uid,source_type,episode_uid,episode_title,cue_start_ms,cue_end_ms,"
      "created_at) VALUES(?1,'episode',?2,?3,?4,?5,?6)",
      card_uid, episode_uid, intent->episode_title, intent->cue_start, intent->cue_end, now_text));
  // The pending guard in WHERE, together with exactly_one, fails with invalid import unless
  // exactly one row changed.
  YARNO_TRY(exactly_one(connection.execute("UPDATE immersion_card_intents SET status='created',created_card_uid=?2,"
                                           "converted_at=?3 WHERE uid=?1 AND status='pending'",
                                           intent_uid, card_uid, now_text),
                        AppError::InvalidImport));
  YARNO_TRY_ASSIGN(std::string activity,
                   insert_native_activity_tx(connection, "immersion_card_created", std::nullopt,
                                             activity_properties(intent->cue_end, intent->cue_start, episode_uid,
                                                                 intent_uid),
                                             now_text));
  YARNO_TRY(transaction.commit());
  // imported 1 with the new event's uid; the receipt exists only after a successful commit.
  return ImportReceipt{1, std::move(activity)};
}

}  // namespace yarno::database
