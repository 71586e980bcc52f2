/*
 * Connects the stored settings text to the two commands. Reading parses and validates the row's
 * text and attaches the algorithm and parameter version tags. Saving validates, writes the compact
 * text and then reads the row again, so the answer shows what was actually stored. answer turns
 * either result into JSON or the public error text.
 */
#include "domain/fsrs_settings.hpp"

namespace yarno::domain {
namespace {

Result<Json, std::string> answer(Result<FsrsSettings> settings) {
  // The AppError goes through public_error, so the caller receives only its text.
  if (!settings.ok()) return fail(public_error(settings.error()));
  return fsrs_settings_json(*settings);
}

}  // namespace

Json fsrs_settings_json(const FsrsSettings& settings) {
  Json out = Json::object();
  out["algorithmVersion"] = settings.algorithm_version;
  out["parameterVersion"] = settings.parameter_version;
  out["parameters"] = fsrs_parameters_json(settings.parameters);
  return out;
}

Result<FsrsParameters> stored_fsrs_parameters(std::string_view stored) {
  auto parameters = parse_fsrs_parameters(stored);
  if (!parameters.ok()) return AppError::UnsupportedDatabaseVersion;
  YARNO_TRY(validate_fsrs_parameters(*parameters));
  return std::move(parameters).value();
}

Result<FsrsSettings> fsrs_settings_from_stored(std::string_view stored) {
  YARNO_TRY_ASSIGN(auto parameters, stored_fsrs_parameters(stored));
  YARNO_TRY_ASSIGN(auto version, fsrs_parameter_version(parameters));
  return FsrsSettings{std::string(kFsrsAlgorithmVersion), std::move(version), std::move(parameters)};
}

Result<FsrsSettings> load_fsrs_settings(FsrsSettingsRow& row) {
  YARNO_TRY_ASSIGN(auto stored, row.load());
  return fsrs_settings_from_stored(stored);
}

Result<FsrsSettings> store_fsrs_settings(FsrsSettingsRow& row, const FsrsParameters& parameters, UtcTime now) {
  YARNO_TRY(validate_fsrs_parameters(parameters));
  YARNO_TRY(row.save(write_fsrs_parameters(parameters), now));
  // Reading back recomputes the version tag from the stored text rather than from `parameters`.
  return load_fsrs_settings(row);
}

Result<Json, std::string> get_fsrs_settings(FsrsSettingsRow& row) { return answer(load_fsrs_settings(row)); }

Result<Json, std::string> save_fsrs_settings(FsrsSettingsRow& row, const FsrsParameters& parameters, UtcTime now) {
  return answer(store_fsrs_settings(row, parameters, now));
}

}  // namespace yarno::domain
