#pragma once
// The settings page's two commands over the stored FSRS parameters: read them with their tags,
// and validate, store and read back a new set.
//
// The commands reach the settings row through FsrsSettingsRow (the stored text in, the text to
// store out), so they hold no database, window or bridge code: the caller decodes the
// arguments, checks the window and runs them on the blocking pool.

#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "domain/fsrs_parameters.hpp"

namespace yarno::domain {

// The single settings row as text.
class FsrsSettingsRow {
 public:
  virtual ~FsrsSettingsRow() = default;
  // The stored parameters text of the row.
  virtual Result<std::string> load() = 0;
  // Replaces the stored text and its update time.
  virtual Status save(std::string_view parameters_json, UtcTime updated_at) = 0;
};

struct FsrsSettings {
  std::string algorithm_version;
  std::string parameter_version;
  FsrsParameters parameters;
};

// Keys `algorithmVersion`, `parameterVersion`, `parameters`, in this order.
Json fsrs_settings_json(const FsrsSettings& settings);

// Reads a stored parameters text: one that does not read as the record is
// UnsupportedDatabaseVersion, one outside the limits InvalidFsrsSettings.
Result<FsrsParameters> stored_fsrs_parameters(std::string_view stored);
// The stored text with its algorithm and version tags.
Result<FsrsSettings> fsrs_settings_from_stored(std::string_view stored);

// Reads the row. Nothing is written.
Result<FsrsSettings> load_fsrs_settings(FsrsSettingsRow& row);
// Validates `parameters` (nothing is written when they fail), stores their compact text with
// `now`, and answers the row read back afresh.
Result<FsrsSettings> store_fsrs_settings(FsrsSettingsRow& row, const FsrsParameters& parameters, UtcTime now);

// The commands: the JSON answer, or the public error text.
Result<Json, std::string> get_fsrs_settings(FsrsSettingsRow& row);
Result<Json, std::string> save_fsrs_settings(FsrsSettingsRow& row, const FsrsParameters& parameters, UtcTime now);

}  // namespace yarno::domain
