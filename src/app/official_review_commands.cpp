#include "app/official_review_commands.hpp"

#include "app/official_review_json.hpp"
#include "database/settings.hpp"

namespace yarno::app {

namespace {

constexpr std::string_view kGet = "get_official_review_settings";
constexpr std::string_view kSave = "save_official_review_settings";

Result<std::shared_ptr<database::Database>> database_of(const OfficialReviewServices& s) {
  if (s.database == nullptr) return AppError::Busy;
  return s.database;
}

Result<PreparedCommand, std::string> prepare_get(const OfficialReviewServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<database::OfficialReviewSettings> {
        YARNO_TRY_ASSIGN(auto db, database_of(s));
        return database::official_review_settings(*db);
      },
      official_review_settings_json);
}

Result<PreparedCommand, std::string> prepare_save(const OfficialReviewServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(database::OfficialReviewSettings settings,
                   decode_argument<database::OfficialReviewSettings>(kSave, args, "settings",
                                                                     read_official_review_settings));
  return blocking_command(
      [s, settings]() -> Result<database::OfficialReviewSettings> {
        YARNO_TRY_ASSIGN(auto db, database_of(s));
        return database::save_official_review_settings(*db, settings, s.clock->now());
      },
      official_review_settings_json);
}

}  // namespace

OfficialReviewServices official_review_services(const std::shared_ptr<State>& state,
                                                std::shared_ptr<const Clock> clock) {
  return {state == nullptr ? nullptr : state->database, std::move(clock)};
}

void add_official_review_commands(Dispatcher& dispatcher, OfficialReviewServices services) {
  dispatcher.add(kGet, [services](const Json& args, const std::string&) { return prepare_get(services, args); });
  dispatcher.add(kSave, [services](const Json& args, const std::string&) { return prepare_save(services, args); });
}

}  // namespace yarno::app
