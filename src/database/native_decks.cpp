/*
 * Reads and creates the user's 'ja' decks and resolves which deck a card goes into. Listing and
 * resolution run on a caller's connection, so card writers can use them inside their transactions.
 * The Database wrappers take a connection for a single call. Creation checks the name before the
 * lock, then counts and inserts under it.
 */
#include "database/native_decks.hpp"

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

Result<std::vector<NativeDeckPresentation>> native_decks_for_connection(Connection& connection) {
  // The default deck comes first, then names ignoring case, then creation time; card_count counts
  // only the deck's active cards.
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT d.uid,d.name,d.is_default,(SELECT count(*) FROM native_cards c WHERE c.deck_uid=d.uid "
      "AND c.language_code=d.language_code AND c.archived_at IS NULL) "
      "FROM native_decks d WHERE d.language_code='ja' AND d.archived_at IS NULL "
      "ORDER BY d.is_default DESC, d.name COLLATE NOCASE, d.created_at LIMIT ?1"));
  // Capped at kMaxActiveDecks, the same bound create_native_deck enforces on active decks.
  YARNO_TRY(query.bind(1, static_cast<std::int64_t>(kMaxActiveDecks)));
  std::vector<NativeDeckPresentation> decks;
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) break;
    NativeDeckPresentation deck;
    YARNO_TRY_ASSIGN(deck.id, query.column_text(0));
    YARNO_TRY_ASSIGN(deck.name, query.column_text(1));
    YARNO_TRY_ASSIGN(std::int64_t is_default, query.column_int(2));
    deck.is_default = is_default != 0;
    YARNO_TRY_ASSIGN(deck.card_count, column_u32(query, 3));
    decks.push_back(std::move(deck));
  }
  return decks;
}

Result<std::string> default_native_deck_uid(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT uid FROM native_decks WHERE language_code='ja' AND is_default=1 AND archived_at IS NULL"));
  YARNO_TRY_ASSIGN(bool found, query.step());
  // An active default deck is expected to exist; its absence is reported as an unsupported
  // database version rather than invalid input.
  if (!found) return AppError::UnsupportedDatabaseVersion;
  return query.column_text(0);
}

Result<std::string> validate_native_deck_uid(Connection& connection, std::string_view deck_uid) {
  YARNO_TRY(require_uuid(deck_uid));
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT uid FROM native_decks WHERE uid=?1 AND language_code='ja' AND archived_at IS NULL"));
  YARNO_TRY(query.bind(1, deck_uid));
  YARNO_TRY_ASSIGN(bool found, query.step());
  if (!found) return AppError::InvalidImport;
  // Returns the stored uid, not the argument.
  return query.column_text(0);
}

Result<std::string> deck_uid_for_new_card(Connection& connection, const std::optional<std::string>& deck_uid) {
  if (!deck_uid) return default_native_deck_uid(connection);
  // An absent or blank value falls back to the default deck. Anything else is trimmed and must
  // then name an active 'ja' deck, so ' <uid> ' resolves to that deck.
  std::string_view trimmed = text::trim(*deck_uid);
  if (trimmed.empty()) return default_native_deck_uid(connection);
  return validate_native_deck_uid(connection, trimmed);
}

Result<std::vector<NativeDeckPresentation>> native_decks(Database& database) {
  return database.with_connection([](Connection& connection) { return native_decks_for_connection(connection); });
}

Status validate_native_card_deck(Database& database, const std::optional<std::string>& deck_uid) {
  return database.with_connection([&](Connection& connection) -> Status {
    YARNO_TRY(deck_uid_for_new_card(connection, deck_uid));
    return {};
  });
}

Result<std::vector<NativeDeckPresentation>> create_native_deck(Database& database, std::string_view name,
                                                               UtcTime now) {
  const std::string trimmed = text::trimmed(name);
  // The name must be non-empty after trimming, valid UTF-8, at most kMaxDeckNameChars scalars and
  // free of control characters. All of this is checked before any connection is taken.
  if (trimmed.empty() || !text::is_valid_utf8(trimmed) || text::scalar_count(trimmed) > kMaxDeckNameChars ||
      text::has_control(trimmed))
    return AppError::InvalidImport;
  return database.with_connection([&](Connection& connection) -> Result<std::vector<NativeDeckPresentation>> {
    // Count and insertion run as two statements under the one lock, which no other writer
    // can interleave.
    YARNO_TRY_ASSIGN(Statement count, connection.prepare(
        "SELECT count(*) FROM native_decks WHERE language_code='ja' AND archived_at IS NULL"));
    YARNO_TRY(count.step_row());
    YARNO_TRY_ASSIGN(std::int64_t active, count.column_int(0));
    // When kMaxActiveDecks active decks already exist, creation is refused.
    if (active >= static_cast<std::int64_t>(kMaxActiveDecks)) return AppError::InvalidImport;
    YARNO_TRY(connection.execute(
        "INSERT INTO native_decks(uid,name,is_default,created_at,archived_at,language_code) "
        "VALUES(?1,?2,0,?3,NULL,'ja')",
        new_uid_v7(), trimmed, format_rfc3339(now)));
    // Answers the refreshed list, which includes the new deck.
    return native_decks_for_connection(connection);
  });
}

}  // namespace yarno::database
