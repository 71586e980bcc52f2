/*
 * Archives a non-default 'ja' deck in resumable steps whose progress lives entirely in tables.
 * First the deck and its cards get archived_at, and their media paths move from attachment rows
 * into a cleanup queue in batches. The caller then deletes the queued files between calls, outside
 * any transaction, and the handled queue and attachment rows are dropped. Once nothing remains, a
 * marker activity event closes the archive. Decks left midway are found again by their leftover
 * rows or missing marker, so a drain can resume them.
 */
#include "database/native_deck_archive.hpp"

#include "core/uuid.hpp"
#include "database/native_cards.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// The deck's cards in the language: ?1 deck uid, ?2 language.
constexpr const char* kDeckCards =
    "SELECT c.uid FROM native_cards c INDEXED BY native_cards_language_deck_active_idx "
    "WHERE c.language_code=?2 AND c.deck_uid=?1";

// Removes the open own-card attempts of every card in the deck, including archived cards, because
// kDeckCards has no archived filter. Also removes the deck's Anki notes that no active card of the
// language still uses. Both statements bind ?1 to the deck and ?2 to the language.
Status prepare_archived_native_deck_review_cleanup_tx(Connection& connection, std::string_view deck_uid,
                                                      std::string_view language) {
  YARNO_TRY(connection.execute(std::string("DELETE FROM review_attempts WHERE owner='native_fsrs' AND consumed_at IS NULL "
                                           "AND subject_uid IN (") + kDeckCards + ")",
                               deck_uid, language));
  YARNO_TRY(connection.execute(
      std::string("DELETE FROM imported_notes WHERE source='anki_apkg' AND uid IN (SELECT c.imported_note_uid FROM "
                  "native_cards c INDEXED BY native_cards_language_deck_active_idx WHERE c.language_code=?2 "
                  "AND c.deck_uid=?1 AND c.imported_note_uid IS NOT NULL) AND NOT EXISTS(SELECT 1 FROM native_cards o "
                  "INDEXED BY native_cards_imported_note_idx WHERE o.imported_note_uid=imported_notes.uid "
                  "AND o.imported_note_uid IS NOT NULL AND o.language_code=?2 AND o.archived_at IS NULL)"),
      deck_uid, language));
  return {};
}

// Copies up to kDeckMediaBatch attachment paths of the deck's cards into the queue, oldest first.
// Attachment rows stay until they are forgotten, so a later call selects the same paths again.
// INSERT OR IGNORE skips any row the queue's constraints refuse instead of failing.
Status queue_native_deck_media_cleanup_batch_tx(Connection& connection, std::string_view deck_uid,
                                                std::string_view language) {
  YARNO_TRY(connection.execute(
      std::string("INSERT OR IGNORE INTO native_deck_media_cleanup(deck_uid,language_code,file_path,created_at) "
                  "SELECT ?1,?2,a.file_path,a.created_at FROM native_card_media_attachments a "
                  "INDEXED BY native_card_media_card_idx WHERE a.card_uid IN (") +
          kDeckCards + ") ORDER BY a.created_at, a.file_path LIMIT ?3",
      deck_uid, language, kDeckMediaBatch));
  return {};
}

Result<bool> native_deck_media_cleanup_is_finished_tx(Connection& connection, std::string_view deck_uid,
                                                      std::string_view language) {
  // Answers one row with a 0/1 value: 1 only when the deck's cards have no attachment left and the
  // queue holds nothing for the deck.
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      std::string("SELECT NOT EXISTS(SELECT 1 FROM native_card_media_attachments a INDEXED BY native_card_media_card_idx "
                  "WHERE a.card_uid IN (") + kDeckCards + ")) AND NOT EXISTS(SELECT 1 FROM native_deck_media_cleanup q "
                  "INDEXED BY native_deck_media_cleanup_batch_idx WHERE q.deck_uid=?1 AND q.language_code=?2)"));
  YARNO_TRY(query.bind_all(deck_uid, language));
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(std::int64_t finished, query.column_int(0));
  return finished != 0;
}

Status finish_native_deck_archive_tx(Connection& connection, std::string_view deck_uid, std::string_view language,
                                     const std::string& time_text) {
  // Finishing requires the deck to be archived and non-default; otherwise the answer is invalid
  // import.
  YARNO_TRY_ASSIGN(Statement deck, connection.prepare(
      "SELECT 1 FROM native_decks WHERE uid=?1 AND language_code=?2 AND is_default=0 AND archived_at IS NOT NULL"));
  YARNO_TRY(deck.bind_all(deck_uid, language));
  YARNO_TRY_ASSIGN(bool archived, deck.step());
  if (!archived) return AppError::InvalidImport;
  // Clears any attachment rows still tied to the deck's cards.
  YARNO_TRY(connection.execute(std::string("DELETE FROM native_card_media_attachments WHERE card_uid IN (") +
                                   kDeckCards + ")",
                               deck_uid, language));
  YARNO_TRY_ASSIGN(Statement marker, connection.prepare(
      "SELECT 1 FROM activity_events INDEXED BY native_deck_archive_events_idx WHERE language_code=?2 "
      "AND subject_uid=?1 AND event_type='native_deck_archived' AND scheduling_owner='native_fsrs'"));
  YARNO_TRY(marker.bind_all(deck_uid, language));
  YARNO_TRY_ASSIGN(bool exists, marker.step());
  // The marker event is written at most once, so finishing an already finished deck only repeats
  // the checks and the delete.
  if (!exists) {
    YARNO_TRY(connection.execute(
        "INSERT INTO activity_events(uid,event_type,scheduling_owner,subject_uid,occurred_at,properties_json,"
        "language_code) VALUES(?1,'native_deck_archived','native_fsrs',?2,?3,'{}',?4)",
        new_uid_v7(), deck_uid, time_text, language));
  }
  return {};
}

// One batch of one deck: read, delete the files, forget, finish when done.
Status advance_deck(Database& database, std::string_view deck_uid, UtcTime now, const MediaFileRemoval& remove) {
  YARNO_TRY(prepare_native_deck_archive(database, deck_uid, now));
  YARNO_TRY_ASSIGN(std::vector<std::string> batch, native_deck_media_cleanup_batch(database, deck_uid));
  // A failed removal returns here, before the forget step, so the whole batch stays queued and its
  // attachment rows remain for the next attempt.
  for (const std::string& path : batch) YARNO_TRY(remove(path));
  YARNO_TRY(forget_native_deck_media_cleanup_batch(database, deck_uid, batch));
  // Runs in a separate transaction after the forget commit, so the finish check sees the batch's
  // rows gone.
  return finish_native_deck_archive_if_media_cleanup_done(database, deck_uid, now);
}

}  // namespace

Status prepare_native_deck_archive(Database& database, std::string_view deck_uid, UtcTime now) {
  // A malformed uid is refused before the transaction opens.
  YARNO_TRY(require_uuid(deck_uid));
  const std::string time_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY_ASSIGN(Statement deck, connection.prepare(
        "SELECT is_default,archived_at FROM native_decks WHERE uid=?1 AND language_code='ja'"));
    YARNO_TRY(deck.bind(1, deck_uid));
    YARNO_TRY_ASSIGN(bool found, deck.step());
    // A missing or default deck is invalid import. An already archived deck passes, which lets a
    // second call resume its cleanup.
    if (!found) return AppError::InvalidImport;
    YARNO_TRY_ASSIGN(std::int64_t is_default, deck.column_int(0));
    if (is_default != 0) return AppError::InvalidImport;
    YARNO_TRY_ASSIGN(std::optional<std::string> archived_at, deck.column_optional_text(1));
    // Only the first call sets archived_at on the deck and its active cards, so the first archive
    // time is kept on resume.
    if (!archived_at) {
      YARNO_TRY(connection.execute("UPDATE native_decks SET archived_at=?2 WHERE uid=?1 AND archived_at IS NULL",
                                   deck_uid, time_text));
      YARNO_TRY(connection.execute("UPDATE native_cards INDEXED BY native_cards_language_deck_active_idx "
                                   "SET archived_at=?2 WHERE language_code='ja' AND deck_uid=?1 AND archived_at IS NULL",
                                   deck_uid, time_text));
    }
    YARNO_TRY(prepare_archived_native_deck_review_cleanup_tx(connection, deck_uid, "ja"));
    YARNO_TRY(queue_native_deck_media_cleanup_batch_tx(connection, deck_uid, "ja"));
    YARNO_TRY_ASSIGN(bool finished, native_deck_media_cleanup_is_finished_tx(connection, deck_uid, "ja"));
    // A deck with no media finishes in this same transaction and writes its marker at once.
    if (finished) YARNO_TRY(finish_native_deck_archive_tx(connection, deck_uid, "ja", time_text));
    return {};
  });
}

Result<std::vector<std::string>> native_deck_media_cleanup_batch(Database& database, std::string_view deck_uid) {
  YARNO_TRY(require_uuid(deck_uid));
  return database.with_connection([&](Connection& connection) -> Result<std::vector<std::string>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT file_path FROM native_deck_media_cleanup INDEXED BY native_deck_media_cleanup_batch_idx "
        "WHERE deck_uid=?1 AND language_code='ja' ORDER BY created_at, file_path LIMIT ?2"));
    YARNO_TRY(query.bind_all(deck_uid, kDeckMediaBatch));
    std::vector<std::string> paths;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      if (!found) return paths;
      YARNO_TRY_ASSIGN(std::string path, query.column_text(0));
      paths.push_back(std::move(path));
    }
  });
}

Status forget_native_deck_media_cleanup_batch(Database& database, std::string_view deck_uid,
                                              const std::vector<std::string>& paths) {
  YARNO_TRY(require_uuid(deck_uid));
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY_ASSIGN(Statement forget_rows, connection.prepare(
        std::string("DELETE FROM native_card_media_attachments WHERE file_path=?3 AND card_uid IN (") + kDeckCards + ")"));
    YARNO_TRY_ASSIGN(Statement forget_queue, connection.prepare(
        "DELETE FROM native_deck_media_cleanup WHERE deck_uid=?1 AND language_code=?2 AND file_path=?3"));
    for (const std::string& path : paths) {
      // Each path runs both deletes: first the attachment rows of the deck's cards with that path,
      // then its queue row. Both share the bindings ?1 deck, ?2 'ja' and ?3 path.
      for (Statement* statement : {&forget_rows, &forget_queue}) {
        // Reset before rebinding, since each statement is reused for every path.
        YARNO_TRY(statement->reset());
        YARNO_TRY(statement->bind_all(deck_uid, "ja", path));
        YARNO_TRY(statement->run());
      }
    }
    return {};
  });
}

Status finish_native_deck_archive_if_media_cleanup_done(Database& database, std::string_view deck_uid, UtcTime now) {
  YARNO_TRY(require_uuid(deck_uid));
  const std::string time_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY_ASSIGN(bool finished, native_deck_media_cleanup_is_finished_tx(connection, deck_uid, "ja"));
    if (finished) YARNO_TRY(finish_native_deck_archive_tx(connection, deck_uid, "ja", time_text));
    return {};
  });
}

Result<std::vector<std::string>> pending_native_deck_media_cleanup_decks(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<std::vector<std::string>> {
    // Lists archived non-default decks that still have queued paths, leftover attachment rows on
    // their cards, or no marker event. A deck whose archive never reached the finish step is
    // therefore found again.
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        std::string("SELECT d.uid FROM native_decks d INDEXED BY native_decks_language_archived_cleanup_idx "
                    "WHERE d.language_code='ja' AND d.is_default=0 AND d.archived_at IS NOT NULL AND ("
                    "EXISTS(SELECT 1 FROM native_deck_media_cleanup q INDEXED BY native_deck_media_cleanup_batch_idx "
                    "WHERE q.deck_uid=d.uid AND q.language_code=d.language_code) "
                    "OR EXISTS(SELECT 1 FROM native_card_media_attachments a INDEXED BY native_card_media_card_idx "
                    "WHERE a.card_uid IN (SELECT c.uid FROM native_cards c INDEXED BY native_cards_language_deck_active_idx "
                    "WHERE c.language_code=d.language_code AND c.deck_uid=d.uid)) "
                    "OR NOT EXISTS(SELECT 1 FROM activity_events e INDEXED BY native_deck_archive_events_idx "
                    "WHERE e.language_code=d.language_code AND e.subject_uid=d.uid "
                    "AND e.event_type='native_deck_archived' AND e.scheduling_owner='native_fsrs')) "
                    "ORDER BY d.archived_at, d.uid")));
    std::vector<std::string> decks;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      if (!found) return decks;
      YARNO_TRY_ASSIGN(std::string uid, query.column_text(0));
      decks.push_back(std::move(uid));
    }
  });
}

Result<BrowseCatalogPresentation> archive_native_deck_removing_media(Database& database, std::string_view deck_uid,
                                                                     UtcTime now, const MediaFileRemoval& remove) {
  YARNO_TRY(require_uuid(deck_uid));
  YARNO_TRY(advance_deck(database, deck_uid, now, remove));
  // The catalogue is read in its own call after the archive steps have committed.
  return browse_catalog(database);
}

Status drain_pending_native_deck_media_cleanup(Database& database, UtcTime now, const MediaFileRemoval& remove) {
  YARNO_TRY_ASSIGN(std::vector<std::string> pending, pending_native_deck_media_cleanup_decks(database));
  // With no pending deck the loop never runs, and this default status is answered; the other steps
  // return the same form as success.
  Status last;
  for (const std::string& deck : pending) {
    last = advance_deck(database, deck, now, remove);
    // Stops at the first deck that moves on. A failure is remembered and the next deck is tried,
    // so the last failure is answered only when every deck fails.
    if (last.ok()) return last;
  }
  return last;
}

}  // namespace yarno::database
