/*
 * Adapts the database to the scheduling domain. `DatabaseFsrsSettingsRow` forwards load and save
 * to the settings helpers, while `domain::load_fsrs_settings` and `domain::store_fsrs_settings`
 * drive it and do all parsing and validation. `fsrs_parameters_tx` instead reads on a connection
 * the caller already holds.
 */
#include "database/fsrs_settings.hpp"

#include "database/settings.hpp"

namespace yarno::database {

Result<std::string> DatabaseFsrsSettingsRow::load() { return fsrs_parameters_json(database_); }

Status DatabaseFsrsSettingsRow::save(std::string_view parameters_json, UtcTime updated_at) {
  // Any value the helper yields is dropped; only its failure passes through.
  YARNO_TRY(save_fsrs_parameters_json(database_, parameters_json, updated_at));
  return {};
}

Result<domain::FsrsParameters> fsrs_parameters_tx(Connection& connection) {
  YARNO_TRY_ASSIGN(std::string stored, fsrs_parameters_json_tx(connection));
  return domain::stored_fsrs_parameters(stored);
}

Result<domain::FsrsSettings> fsrs_settings(Database& database) {
  DatabaseFsrsSettingsRow row(database);
  return domain::load_fsrs_settings(row);
}

Result<domain::FsrsSettings> save_fsrs_settings(Database& database, const domain::FsrsParameters& parameters,
                                                UtcTime now) {
  DatabaseFsrsSettingsRow row(database);
  return domain::store_fsrs_settings(row, parameters, now);
}

}  // namespace yarno::database
