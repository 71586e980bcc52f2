/*
 * Opens the SQLite store and brings its schema to kSchemaVersion. open turns on foreign keys,
 * refuses a newer version before switching to WAL, then hands over to bring_schema_up_to_date.
 * That function checks the version, treats an older-line version-23 file as a special case, runs
 * the migration chain from the next version and ends with the open-time fix-ups. The in-memory
 * open skips the early version check and WAL. The fix-ups run on every open: interrupted outbox
 * submissions are marked ambiguous and subtitle card reservations are cleared.
 */
#include "database/database.hpp"

#include "database/migrations.hpp"

namespace yarno::database {

namespace {

// The label under which the older release line recorded its rich-help migration as 23.
constexpr std::string_view kPremergeRichHelpLabel = "yarno-wanikani-rich-incorrect-help-v23";

Result<bool> has_premerge_rich_help_label(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement statement, connection.prepare("SELECT checksum FROM schema_migrations WHERE version=23"));
  YARNO_TRY_ASSIGN(bool row, statement.step());
  // Without a version-23 row the label cannot match, so the answer is false rather than an error.
  if (!row) return false;
  YARNO_TRY_ASSIGN(std::string label, statement.column_text(0));
  return label == kPremergeRichHelpLabel;
}

Result<std::int64_t> count_rich_help_columns(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement statement,
                   connection.prepare("SELECT count(*) FROM pragma_table_info('wanikani_assignments') WHERE name IN("
                                      "'reading_groups','meaning_mnemonic_segments','reading_mnemonic_segments',"
                                      "'meaning_hint_segments','reading_hint_segments')"));
  // A count(*) query always yields one row, so step_row is expected to succeed here.
  YARNO_TRY(statement.step_row());
  return statement.column_int(0);
}

Status run_open_fixups(Connection& connection) {
  // A submission still pending when the process last ended may or may not have arrived.
  YARNO_TRY(connection.execute(
      "UPDATE official_review_outbox SET status='ambiguous',last_error='interrupted before confirmation' "
      "WHERE status='pending'"));
  return prune_stale_subtitle_card_reservations(connection);
}

Status configure(Connection& connection) { return connection.exec("PRAGMA foreign_keys=ON;"); }

}  // namespace

Status migrate_premerge_rich_help_v23(Connection& connection) {
  YARNO_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
  // The pronunciation default is switched on only while the settings row is still off and was last
  // updated no later than migration 16 was applied. The version-24 row and user_version are
  // written in the same transaction, so they move together.
  YARNO_TRY(connection.exec(
      "UPDATE official_review_settings "
      "SET pronunciation_audio_enabled=1, updated_at=strftime('%Y-%m-%dT%H:%M:%fZ','now') "
      "WHERE id=1 AND pronunciation_audio_enabled=0 "
      "AND updated_at <= (SELECT applied_at FROM schema_migrations WHERE version=16);"
      "INSERT INTO schema_migrations(version, applied_at, checksum) "
      "VALUES (24, strftime('%Y-%m-%dT%H:%M:%fZ','now'), 'yarno-wanikani-rich-incorrect-help-v24');"
      "PRAGMA user_version=24;"));
  return transaction.commit();
}

Status prune_stale_subtitle_card_reservations(Connection& connection) {
  YARNO_TRY(connection.execute("DELETE FROM subtitle_card_reservations"));
  return {};
}

Status bring_schema_up_to_date(Connection& connection) {
  YARNO_TRY_ASSIGN(int version, read_user_version(connection));
  // A negative or newer version is refused here as well, because open_in_memory reaches this
  // function without open's earlier check.
  if (version > kSchemaVersion || version < 0) return AppError::UnsupportedDatabaseVersion;
  if (version == 23) {
    YARNO_TRY_ASSIGN(bool premerge, has_premerge_rich_help_label(connection));
    if (premerge) {
      YARNO_TRY_ASSIGN(std::int64_t columns, count_rich_help_columns(connection));
      // A file labelled with the older line's version 23 but without exactly the five rich-help
      // columns is refused rather than migrated.
      if (columns != 5) return AppError::UnsupportedDatabaseVersion;
      YARNO_TRY(migrate_premerge_rich_help_v23(connection));
      version = 24;
    }
  }
  // The chain starts one past the current version; a new file at version 0 starts at migration 1.
  if (version < kSchemaVersion) YARNO_TRY(run_migration_chain(connection, version + 1));
  // The fix-ups run even when no migration was needed.
  return run_open_fixups(connection);
}

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path) {
  YARNO_TRY_ASSIGN(auto connection, Connection::open(path));
  YARNO_TRY(configure(*connection));
  // The version is checked before the journal mode is switched, so that a file of a newer
  // schema is refused without a single byte of it changing.
  YARNO_TRY_ASSIGN(int version, read_user_version(*connection));
  if (version > kSchemaVersion) return AppError::UnsupportedDatabaseVersion;
  YARNO_TRY(connection->exec("PRAGMA journal_mode=WAL;"));
  YARNO_TRY(bring_schema_up_to_date(*connection));
  // version still holds the value read before migrating, so 0 marks a schema made from nothing by
  // this open.
  return std::make_shared<Database>(std::move(connection), version == 0);
}

Result<std::shared_ptr<Database>> Database::open_in_memory() {
  YARNO_TRY_ASSIGN(auto connection, Connection::open_in_memory());
  YARNO_TRY(configure(*connection));
  YARNO_TRY(bring_schema_up_to_date(*connection));
  return std::make_shared<Database>(std::move(connection));
}

}  // namespace yarno::database
