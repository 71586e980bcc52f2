#pragma once
// The FSRS settings row read and written as the scheduling domain's record: the stored text is
// parsed and validated by the domain, which also derives the version tags.

#include "core/clock.hpp"
#include "database/database.hpp"
#include "domain/fsrs_parameters.hpp"
#include "domain/fsrs_settings.hpp"

namespace yarno::database {

// The settings row of one database, for the domain's load and store operations. Each call
// takes the lock on its own.
class DatabaseFsrsSettingsRow final : public domain::FsrsSettingsRow {
 public:
  explicit DatabaseFsrsSettingsRow(Database& database) : database_(database) {}
  Result<std::string> load() override;
  Status save(std::string_view parameters_json, UtcTime updated_at) override;

 private:
  Database& database_;
};

// The stored parameters on a connection whose lock the caller holds (inside its transaction):
// text that does not read as the record fails with "unsupported database version", values
// outside the limits with "invalid FSRS settings".
Result<domain::FsrsParameters> fsrs_parameters_tx(Connection& connection);

// The stored parameters with their algorithm and parameter version tags.
Result<domain::FsrsSettings> fsrs_settings(Database& database);
// Validates (nothing is written when that fails), stores the parameters' text with `now` and
// answers the settings read back afresh.
Result<domain::FsrsSettings> save_fsrs_settings(Database& database, const domain::FsrsParameters& parameters,
                                                UtcTime now);

}  // namespace yarno::database
