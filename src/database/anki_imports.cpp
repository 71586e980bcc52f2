/*
 * Imports Anki TSV notes and package cards as imported_notes and native_cards rows, lists package
 * imports, and archives them. imported_notes has a conflict target on language, expression,
 * reading and meaning. TSV import skips conflicting notes without writing a card. Package import
 * expects the cards that importable_anki_package_card_indexes chose and fails with AppError::Busy
 * on any conflict. Archiving takes two calls: prepare archives cards and frees their notes, and
 * finish marks the import deleted and removes its attachment rows. anki_package_import_media_paths
 * must be read before finish, because finish deletes the rows the paths come from.
 */
#include "database/anki_imports.hpp"

#include <limits>
#include <set>
#include <tuple>

#include "core/json.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/native_card_fields.hpp"
#include "database/native_decks.hpp"
#include "database/row_readers.hpp"
#include "domain/card_image.hpp"

namespace yarno::database {

namespace {

constexpr std::size_t kMaxPackageDeckNameScalars = 256;
constexpr std::size_t kMaxAltTextScalars = 256;

// On a duplicate the insert does nothing, so callers check connection.changes() afterwards. ?7 is
// the package import uid, and TSV import binds nullptr.
constexpr const char* kInsertNote =
    "INSERT INTO imported_notes(uid,source,expression,reading,meaning,created_at,anki_import_uid,language_code) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,'ja') ON CONFLICT(language_code,expression,reading,meaning) DO NOTHING";

// Trims only to test for blank text; the untrimmed text is what gets stored. Any "<" or ">"
// rejects the field, as do control characters and more than kMaxTsvNoteScalars scalars.
Status valid_tsv_text(std::string_view text) {
  if (text::trim(text).empty() || text::scalar_count(text) > kMaxTsvNoteScalars || text::has_control(text) ||
      text.find_first_of("<>") != std::string_view::npos) {
    return AppError::InvalidImport;
  }
  return {};
}

// The validated form of a card's text fields. The inserts use these values instead of the raw
// input.
struct ValidCard {
  NativeCardFields fields;
  std::optional<std::string> context_translation;
};

Result<ValidCard> validated_card(const AnkiCardImportInput& card) {
  YARNO_TRY(require_uuid(card.uid));
  YARNO_TRY_ASSIGN(NativeCardFields fields,
                   validated_native_card_fields(card.prompt, card.reading, card.answer, card.context_sentence));
  YARNO_TRY_ASSIGN(auto translation, validated_native_context_translation(card.context_translation));
  return ValidCard{std::move(fields), std::move(translation)};
}

// An alt text that is present must not be empty and may have at most 256 scalars; it is not
// trimmed. The image side must be exactly "prompt" or "answer".
Status valid_image(const NativeCardImageAttachmentInput& image) {
  YARNO_TRY(require_uuid(image.uid));
  if (!domain::supported_native_card_image_content_type(image.content_type)) return AppError::InvalidImport;
  if (image.alt_text && (image.alt_text->empty() || text::scalar_count(*image.alt_text) > kMaxAltTextScalars))
    return AppError::InvalidImport;
  if (image.image_side != "prompt" && image.image_side != "answer") return AppError::InvalidImport;
  return {};
}

// The package counts must add up: count + skipped == source. For example, 10 source cards with 3
// skipped duplicates require exactly 7 cards, and 7 cards with 2 skipped fails.
Status valid_package_header(const AnkiPackageImportInput& input, std::size_t cards) {
  if (cards == 0 || cards > kMaxPackageImportCards) return AppError::InvalidImport;
  YARNO_TRY(require_uuid(input.uid));
  const std::string_view name = text::trim(input.deck_name);
  if (name.empty() || text::scalar_count(name) > kMaxPackageDeckNameScalars || text::has_control(name))
    return AppError::InvalidImport;
  const auto count = static_cast<std::uint32_t>(cards);
  if (input.source_card_count < 1 || input.source_card_count < count ||
      input.skipped_duplicate_count > input.source_card_count ||
      count + input.skipped_duplicate_count != input.source_card_count) {
    return AppError::InvalidImport;
  }
  return {};
}

// Resets first, so one prepared statement is reused for every card. It answers true when a stored
// note has the same three fields.
Result<bool> note_exists(Statement& query, const NativeCardFields& fields) {
  YARNO_TRY(query.reset());
  YARNO_TRY(query.bind_all(fields.prompt, fields.reading, fields.answer));
  return query.step();
}

}  // namespace

Status validate_anki_tsv_import_note(std::string_view expression, std::string_view reading, std::string_view meaning) {
  YARNO_TRY(valid_tsv_text(expression));
  YARNO_TRY(valid_tsv_text(reading));
  return valid_tsv_text(meaning);
}

// The validation runs before construction, so failing text never becomes an AnkiTsvImportInput.
Result<AnkiTsvImportInput> AnkiTsvImportInput::create(std::string expression, std::string reading,
                                                      std::string meaning) {
  YARNO_TRY(validate_anki_tsv_import_note(expression, reading, meaning));
  return AnkiTsvImportInput(std::move(expression), std::move(reading), std::move(meaning));
}

// Every note is validated before the transaction, so one bad note fails the call with nothing
// written. A card's review_order is base plus the note's index in the input, not the count written
// so far, so skipped duplicates leave gaps. For example, with base 100 and note 1 a duplicate, the
// cards get 100 and 102.
Result<ImportReceipt> import_anki_tsv_notes(Database& database, const std::vector<AnkiTsvImportInput>& notes,
                                            UtcTime now) {
  for (const AnkiTsvImportInput& note : notes)
    YARNO_TRY(validate_anki_tsv_import_note(note.expression(), note.reading(), note.meaning()));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<ImportReceipt> {
    YARNO_TRY_ASSIGN(std::int64_t base, next_native_review_order(connection));
    YARNO_TRY_ASSIGN(std::string deck, default_native_deck_uid(connection));
    YARNO_TRY_ASSIGN(Statement insert_note, connection.prepare(kInsertNote));
    YARNO_TRY_ASSIGN(Statement insert_card, connection.prepare(
        "INSERT INTO native_cards(uid,prompt,reading,answer,deck_uid,review_order,fsrs_state_json,due_at,created_at,"
        "language_code) VALUES(?1,?2,?3,?4,?5,?6,NULL,?7,?7,'ja')"));
    std::uint32_t written = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const AnkiTsvImportInput& note = notes[i];
      YARNO_TRY(insert_note.reset());
      YARNO_TRY(insert_note.bind_all(new_uid_v7(), "anki_tsv", note.expression(), note.reading(), note.meaning(),
                                     now_text, nullptr));
      YARNO_TRY(insert_note.run());
      // No change means the note already existed, so no card is written for it and it is not
      // counted.
      if (connection.changes() == 0) continue;
      // Stops base + i from overflowing int64, comparing unsigned because i is a size_t; the whole
      // transaction then fails with InvalidImport.
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - base))
        return AppError::InvalidImport;
      YARNO_TRY(insert_card.reset());
      YARNO_TRY(insert_card.bind_all(new_uid_v7(), note.expression(), note.reading(), note.meaning(), deck,
                                     base + static_cast<std::int64_t>(i), now_text));
      YARNO_TRY(insert_card.run());
      ++written;
    }
    // The activity payload holds only the count of cards actually written, which can be 0.
    YARNO_TRY_ASSIGN(std::string activity,
                     insert_native_activity_tx(connection, "anki_imported", std::nullopt,
                                               R"({"count":)" + std::to_string(written) + "}", now_text));
    return ImportReceipt{written, std::move(activity)};
  });
}

// Answers the indexes of cards that neither repeat an earlier card in the list nor match a stored
// note. It only reads. Any invalid card fails the whole call. For example, if cards 0 and 2 share
// their fields and neither is stored, the answer contains 0 but not 2.
Result<std::vector<std::size_t>> importable_anki_package_card_indexes(Database& database,
                                                                      const std::vector<AnkiCardImportInput>& cards) {
  if (cards.empty() || cards.size() > kMaxPackageImportCards) return AppError::InvalidImport;
  return database.with_connection([&](Connection& connection) -> Result<std::vector<std::size_t>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT 1 FROM imported_notes WHERE language_code='ja' AND expression=?1 AND reading=?2 AND meaning=?3"));
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    std::vector<std::size_t> importable;
    for (std::size_t i = 0; i < cards.size(); ++i) {
      YARNO_TRY_ASSIGN(ValidCard card, validated_card(cards[i]));
      // Duplicates are keyed on the validated fields, the same values the import later inserts.
      auto [at, added] = seen.emplace(card.fields.prompt, card.fields.reading, card.fields.answer);
      (void)at;
      if (!added) continue;  // the first occurrence in the package wins
      YARNO_TRY_ASSIGN(bool exists, note_exists(query, card.fields));
      if (!exists) importable.push_back(i);
    }
    return importable;
  });
}

// Writes the import row, then a note, a card and an optional image per card, all in one
// transaction. Card checks run inside it, so an invalid card fails the call after earlier inserts
// in the same transaction. review_order is base plus the card's package_position, not its place in
// the list.
Result<ImportReceipt> import_anki_package_cards(Database& database, const AnkiPackageImportInput& input,
                                                const std::vector<AnkiCardImportInput>& cards, UtcTime now) {
  YARNO_TRY(valid_package_header(input, cards.size()));
  const std::string now_text = format_rfc3339(now);
  const std::string deck_name = text::trimmed(input.deck_name);
  return database.in_transaction([&](Connection& connection) -> Result<ImportReceipt> {
    YARNO_TRY_ASSIGN(std::int64_t base, next_native_review_order(connection));
    std::string deck;
    // A missing or blank deck uid falls back to the default deck. A given uid is trimmed and must
    // pass validate_native_deck_uid.
    if (input.deck_uid && !text::trim(*input.deck_uid).empty()) {
      YARNO_TRY_ASSIGN(deck, validate_native_deck_uid(connection, text::trim(*input.deck_uid)));
    } else {
      YARNO_TRY_ASSIGN(deck, default_native_deck_uid(connection));
    }
    std::uint32_t images = 0;
    // image_count counts cards that carry an image; it is taken before any image is validated.
    for (const AnkiCardImportInput& card : cards) images += card.image ? 1 : 0;
    YARNO_TRY(connection.execute(
        "INSERT INTO anki_package_imports(uid,deck_name,source_card_count,imported_card_count,skipped_duplicate_count,"
        "image_count,created_at,language_code) VALUES(?1,?2,?3,?4,?5,?6,?7,'ja')",
        input.uid, deck_name, input.source_card_count, static_cast<std::uint32_t>(cards.size()),
        input.skipped_duplicate_count, images, now_text));
    YARNO_TRY_ASSIGN(Statement insert_note, connection.prepare(kInsertNote));
    YARNO_TRY_ASSIGN(Statement insert_card, connection.prepare(
        "INSERT INTO native_cards(uid,prompt,reading,answer,context_sentence,context_translation,deck_uid,review_order,"
        "fsrs_state_json,due_at,created_at,anki_import_uid,imported_note_uid,language_code) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,NULL,?9,?9,?10,?11,'ja')"));
    YARNO_TRY_ASSIGN(Statement insert_image, connection.prepare(
        "INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,alt_text,image_side,"
        "created_at) VALUES(?1,?2,'card_image',?3,?4,?5,?6,?7)"));
    for (const AnkiCardImportInput& card : cards) {
      YARNO_TRY(require_uuid(card.uid));
      if (card.image) YARNO_TRY(valid_image(*card.image));
      YARNO_TRY_ASSIGN(ValidCard valid, validated_card(card));
      const std::string note_uid = new_uid_v7();
      YARNO_TRY(insert_note.reset());
      YARNO_TRY(insert_note.bind_all(note_uid, "anki_apkg", valid.fields.prompt, valid.fields.reading,
                                     valid.fields.answer, now_text, input.uid));
      YARNO_TRY(insert_note.run());
      // Another import wrote this note after the duplicate filter ran, or the list repeats it.
      if (connection.changes() == 0) return AppError::Busy;
      // Guards base + package_position against exceeding the int64 maximum before the cast and the
      // addition.
      if (card.package_position > std::numeric_limits<std::int64_t>::max() - base) return AppError::InvalidImport;
      YARNO_TRY(insert_card.reset());
      YARNO_TRY(insert_card.bind_all(card.uid, valid.fields.prompt, valid.fields.reading, valid.fields.answer,
                                     valid.fields.context_sentence, valid.context_translation, deck,
                                     base + static_cast<std::int64_t>(card.package_position), now_text, input.uid,
                                     note_uid));
      YARNO_TRY(insert_card.run());
      // The attachment references card.uid, so it is inserted after the card row.
      if (card.image) {
        const NativeCardImageAttachmentInput& image = *card.image;
        YARNO_TRY(insert_image.reset());
        YARNO_TRY(insert_image.bind_all(image.uid, card.uid, image.file_path, image.content_type, image.alt_text,
                                        image.image_side, now_text));
        YARNO_TRY(insert_image.run());
      }
    }
    // Keys in alphabetical order.
    Json properties = Json::object();
    // The count is every card given, because any card that is not written aborts the call.
    properties["count"] = cards.size();
    properties["deckName"] = deck_name;
    properties["importUid"] = input.uid;
    YARNO_TRY_ASSIGN(std::string activity, insert_native_activity_tx(connection, "anki_package_imported", std::nullopt,
                                                                     json::write(properties), now_text));
    return ImportReceipt{static_cast<std::uint32_t>(cards.size()), std::move(activity)};
  });
}

// Limits the imports inside the subquery, so kMaxListedPackageImports counts imports, not joined
// card rows. Active counts only unarchived cards. Reviewed cards have at least one review event,
// and known cards are in the "review" learning phase. A deck name is given only when all active
// cards share one deck. An import whose cards are all archived shows zero counts, a NULL deck name
// and a deck count of 0.
Result<std::vector<AnkiPackageImportSummary>> anki_package_imports(Database& database) {
  return database.with_connection([&](Connection& connection) -> Result<std::vector<AnkiPackageImportSummary>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT i.uid, i.deck_name, i.created_at, i.imported_card_count, count(c.uid), "
        "count(CASE WHEN EXISTS(SELECT 1 FROM native_review_events e WHERE e.card_uid=c.uid) THEN 1 END), "
        "count(CASE WHEN c.learning_phase='review' THEN 1 END), i.image_count, i.skipped_duplicate_count, "
        "CASE WHEN count(DISTINCT c.deck_uid)=1 THEN max(d.name) END, count(DISTINCT c.deck_uid) "
        "FROM (SELECT uid, deck_name, created_at, imported_card_count, image_count, skipped_duplicate_count "
        "FROM anki_package_imports INDEXED BY anki_package_imports_active_created_idx "
        "WHERE language_code='ja' AND deleted_at IS NULL ORDER BY created_at DESC, uid DESC LIMIT ?1) i "
        "LEFT JOIN native_cards c ON c.anki_import_uid=i.uid AND c.language_code='ja' AND c.archived_at IS NULL "
        "LEFT JOIN native_decks d ON d.uid=c.deck_uid AND d.language_code='ja' "
        "GROUP BY i.uid ORDER BY i.created_at DESC, i.uid DESC"));
    YARNO_TRY(query.bind(1, static_cast<std::int64_t>(kMaxListedPackageImports)));
    std::vector<AnkiPackageImportSummary> out;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      if (!found) return out;
      AnkiPackageImportSummary row;
      YARNO_TRY_ASSIGN(row.id, query.column_text(0));
      YARNO_TRY_ASSIGN(row.deck_name, query.column_text(1));
      YARNO_TRY_ASSIGN(row.imported_at, query.column_text(2));
      YARNO_TRY_ASSIGN(row.imported_cards, column_u32(query, 3));
      YARNO_TRY_ASSIGN(row.active_cards, column_u32(query, 4));
      YARNO_TRY_ASSIGN(row.reviewed_cards, column_u32(query, 5));
      YARNO_TRY_ASSIGN(row.known_cards, column_u32(query, 6));
      YARNO_TRY_ASSIGN(row.image_count, column_u32(query, 7));
      YARNO_TRY_ASSIGN(row.skipped_duplicates, column_u32(query, 8));
      YARNO_TRY_ASSIGN(row.native_deck_name, query.column_optional_text(9));
      YARNO_TRY_ASSIGN(row.native_deck_count, column_u32(query, 10));
      out.push_back(std::move(row));
    }
  });
}

// Includes attachments of archived cards, ordered by creation time and then uid, so the paths can
// still be read after prepare_anki_package_import_archive.
Result<std::vector<std::string>> anki_package_import_media_paths(Database& database, std::string_view import_uid) {
  YARNO_TRY(require_uuid(import_uid));
  return database.with_connection([&](Connection& connection) -> Result<std::vector<std::string>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT a.file_path FROM native_cards c JOIN native_card_media_attachments a ON a.card_uid=c.uid "
        "WHERE c.anki_import_uid=?1 ORDER BY a.created_at, a.uid"));
    YARNO_TRY(query.bind(1, import_uid));
    std::vector<std::string> paths;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      if (!found) return paths;
      YARNO_TRY_ASSIGN(std::string path, query.column_text(0));
      paths.push_back(std::move(path));
    }
  });
}

// Fails with InvalidImport unless the import exists and is not deleted. It leaves the import row
// active, so it can run again, and cards archived earlier keep their first archived_at.
Status prepare_anki_package_import_archive(Database& database, std::string_view import_uid, UtcTime now) {
  YARNO_TRY(require_uuid(import_uid));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY_ASSIGN(Statement active, connection.prepare(
        "SELECT 1 FROM anki_package_imports WHERE uid=?1 AND language_code='ja' AND deleted_at IS NULL"));
    YARNO_TRY(active.bind(1, import_uid));
    YARNO_TRY_ASSIGN(bool found, active.step());
    if (!found) return AppError::InvalidImport;
    YARNO_TRY(connection.execute("UPDATE native_cards SET archived_at=?2 WHERE anki_import_uid=?1 "
                                 "AND language_code='ja' AND archived_at IS NULL",
                                 import_uid, now_text));
    // Drops unconsumed native_fsrs review attempts for every card of the import, archived or not.
    YARNO_TRY(connection.execute("DELETE FROM review_attempts WHERE owner='native_fsrs' AND consumed_at IS NULL "
                                 "AND subject_uid IN (SELECT uid FROM native_cards WHERE anki_import_uid=?1)",
                                 import_uid));
    // With its notes removed, the import no longer blocks the same cards in
    // importable_anki_package_card_indexes, so they can be imported again.
    YARNO_TRY(connection.execute("DELETE FROM imported_notes WHERE source='anki_apkg' AND anki_import_uid=?1 "
                                 "AND language_code='ja'",
                                 import_uid));
    return {};
  });
}

// The count covers every card of the import, archived or not. Marking the import deleted must
// change exactly one active row, so a second finish fails with InvalidImport before any attachment
// rows are deleted.
Status finish_anki_package_import_archive(Database& database, std::string_view import_uid, UtcTime now) {
  YARNO_TRY(require_uuid(import_uid));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY_ASSIGN(Statement counted, connection.prepare(
        "SELECT count(*) FROM native_cards WHERE anki_import_uid=?1 AND language_code='ja'"));
    YARNO_TRY(counted.bind(1, import_uid));
    YARNO_TRY(counted.step_row());
    YARNO_TRY_ASSIGN(std::int64_t count, counted.column_int(0));
    YARNO_TRY(exactly_one(connection.execute("UPDATE anki_package_imports SET deleted_at=?2 WHERE uid=?1 "
                                             "AND language_code='ja' AND deleted_at IS NULL",
                                             import_uid, now_text),
                          AppError::InvalidImport));
    YARNO_TRY(connection.execute("DELETE FROM native_card_media_attachments WHERE card_uid IN "
                                 "(SELECT uid FROM native_cards WHERE anki_import_uid=?1)",
                                 import_uid));
    Json properties = Json::object();
    properties["count"] = count;
    properties["importUid"] = std::string(import_uid);
    YARNO_TRY(insert_native_activity_tx(connection, "anki_package_import_archived", std::nullopt,
                                        json::write(properties), now_text));
    return {};
  });
}

}  // namespace yarno::database
