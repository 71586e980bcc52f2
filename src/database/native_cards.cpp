/*
 * Writes the user's own 'ja' cards: batch creation, edits and archiving, plus a read of one card's
 * attachment paths. Each write runs in one transaction that ends by recording an activity event.
 * Field checks come from the shared validators and deck choice comes from the deck helpers. Edits
 * and archiving read the catalogue on the same connection before the transaction ends. Archiving
 * removes only rows, so the caller reads the attachment paths and deletes the files before calling
 * it.
 */
#include "database/native_cards.hpp"

#include <limits>

#include "core/uuid.hpp"
#include "database/native_card_fields.hpp"
#include "database/native_decks.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// Shared by edit and archive: only the card's unconsumed own-card attempts are deleted, and
// consumed ones stay as history.
constexpr const char* kDeleteOpenNativeAttempts =
    "DELETE FROM review_attempts WHERE owner='native_fsrs' AND subject_uid=?1 AND consumed_at IS NULL";

}  // namespace

Result<std::string> insert_native_activity_tx(Connection& connection, std::string_view event_type,
                                              const std::optional<std::string>& subject_uid,
                                              std::string_view properties_json, std::string_view occurred_at) {
  std::string uid = new_uid_v7();
  YARNO_TRY(connection.execute(
      "INSERT INTO activity_events(uid,event_type,scheduling_owner,subject_uid,occurred_at,properties_json,language_code) "
      "VALUES(?1,?2,'native_fsrs',?3,?4,?5,'ja')",
      uid, event_type, subject_uid, occurred_at, properties_json));
  return uid;
}

Result<ImportReceipt> create_native_cards(Database& database, const std::vector<NativeCardInput>& cards, UtcTime now) {
  // Rejected before any transaction opens, so an empty or oversized batch never takes the lock.
  if (cards.empty() || cards.size() > kMaxNativeCardsPerBatch) return AppError::InvalidImport;
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<ImportReceipt> {
    // Read inside the same transaction as the inserts, so the orders continue from the largest
    // existing one: with a largest order of 7 and three cards, the cards get 8, 9 and 10.
    YARNO_TRY_ASSIGN(std::int64_t order, next_native_review_order(connection));
    YARNO_TRY_ASSIGN(Statement insert, connection.prepare(
        "INSERT OR IGNORE INTO native_cards(uid,prompt,reading,answer,context_sentence,deck_uid,review_order,"
        "fsrs_state_json,due_at,created_at,language_code) VALUES(?1,?2,?3,?4,?5,?6,?7,NULL,?8,?8,'ja')"));
    std::uint32_t inserted = 0;
    for (const NativeCardInput& card : cards) {
      // Each card's deck and fields are checked inside the loop. The first failure returns an
      // error out of the transaction, so cards inserted before it are not kept.
      YARNO_TRY_ASSIGN(std::string deck, deck_uid_for_new_card(connection, card.deck_uid));
      YARNO_TRY_ASSIGN(NativeCardFields fields,
                       validated_native_card_fields(card.prompt, card.reading, card.answer, card.context_sentence));
      // The single prepared insert is reset before it is rebound for each card.
      YARNO_TRY(insert.reset());
      YARNO_TRY(insert.bind_all(new_uid_v7(), fields.prompt, fields.reading, fields.answer, fields.context_sentence,
                                deck, order, now_text));
      YARNO_TRY(insert.run());
      // changes() is 0 when INSERT OR IGNORE skipped the row, so only written cards are counted.
      inserted += static_cast<std::uint32_t>(connection.changes());
      // The order advances for every card, written or skipped, and may not wrap.
      if (&card != &cards.back()) {
        // Checked only between cards, so the last card may itself take the maximum order.
        if (order == std::numeric_limits<std::int64_t>::max()) return AppError::InvalidImport;
        ++order;
      }
    }
    YARNO_TRY_ASSIGN(std::string activity,
                     insert_native_activity_tx(connection, "native_cards_created", std::nullopt,
                                               R"({"count":)" + std::to_string(inserted) + "}", now_text));
    return ImportReceipt{inserted, std::move(activity)};
  });
}

Result<BrowseCatalogPresentation> update_native_card(Database& database, std::string_view card_uid,
                                                     const NativeCardUpdateInput& card, UtcTime now) {
  // The id and fields are checked before the transaction, so invalid input never takes the lock.
  YARNO_TRY(require_uuid(card_uid));
  YARNO_TRY_ASSIGN(NativeCardFields fields,
                   validated_native_card_fields(card.prompt, card.reading, card.answer, card.context_sentence));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<BrowseCatalogPresentation> {
    YARNO_TRY_ASSIGN(std::string deck, validate_native_deck_uid(connection, card.deck_uid));
    // exactly_one turns zero updated rows into invalid import; that covers a missing, archived or
    // non-'ja' card.
    YARNO_TRY(exactly_one(connection.execute("UPDATE native_cards SET prompt=?2,reading=?3,answer=?4,"
                                             "context_sentence=?5,deck_uid=?6 WHERE uid=?1 AND language_code='ja' "
                                             "AND archived_at IS NULL",
                                             card_uid, fields.prompt, fields.reading, fields.answer,
                                             fields.context_sentence, deck),
                          AppError::InvalidImport));
    YARNO_TRY(connection.execute(kDeleteOpenNativeAttempts, card_uid));
    YARNO_TRY(insert_native_activity_tx(connection, "native_card_updated", std::string(card_uid), "{}", now_text));
    return browse_catalog_for_connection(connection);
  });
}

Result<BrowseCatalogPresentation> archive_native_card(Database& database, std::string_view card_uid, UtcTime now) {
  YARNO_TRY(require_uuid(card_uid));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<BrowseCatalogPresentation> {
    YARNO_TRY(exactly_one(connection.execute("UPDATE native_cards SET archived_at=?2 WHERE uid=?1 "
                                             "AND language_code='ja' AND archived_at IS NULL",
                                             card_uid, now_text),
                          AppError::InvalidImport));
    YARNO_TRY(connection.execute(kDeleteOpenNativeAttempts, card_uid));
    YARNO_TRY(connection.execute("DELETE FROM native_card_media_attachments WHERE card_uid=?1", card_uid));
    // Deletes the card's imported Anki note only when no other active 'ja' card still points to
    // it. The card was archived just above, so it no longer counts.
    YARNO_TRY(connection.execute(
        "DELETE FROM imported_notes WHERE source='anki_apkg' AND uid=(SELECT imported_note_uid FROM native_cards "
        "WHERE uid=?1) AND NOT EXISTS(SELECT 1 FROM native_cards o WHERE o.imported_note_uid=imported_notes.uid "
        "AND o.language_code='ja' AND o.archived_at IS NULL)",
        card_uid));
    YARNO_TRY(insert_native_activity_tx(connection, "native_card_archived", std::string(card_uid), "{}", now_text));
    return browse_catalog_for_connection(connection);
  });
}

Result<std::vector<std::string>> native_card_media_paths_for_card(Database& database, std::string_view card_uid) {
  YARNO_TRY(require_uuid(card_uid));
  return database.with_connection([&](Connection& connection) -> Result<std::vector<std::string>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT a.file_path FROM native_card_media_attachments a JOIN native_cards c ON c.uid=a.card_uid "
        "WHERE a.card_uid=?1 AND c.language_code='ja' AND c.archived_at IS NULL ORDER BY a.created_at"));
    YARNO_TRY(query.bind(1, card_uid));
    std::vector<std::string> paths;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      // A missing or archived card yields zero rows, so the answer is an empty list rather than an
      // error.
      if (!found) return paths;
      YARNO_TRY_ASSIGN(std::string path, query.column_text(0));
      paths.push_back(std::move(path));
    }
  });
}

}  // namespace yarno::database
