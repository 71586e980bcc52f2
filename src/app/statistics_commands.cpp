/*
 * Registers two commands, "get_dashboard" and "get_statistics", that read figures from the
 * database at the clock's current time. Each one prepares a blocking job and a matching converter
 * that turns the database result into JSON with camelCase keys. statistics_services takes the
 * database out of the managed state and leaves it null when there is no state, so a job then fails
 * as busy when it runs rather than at registration.
 */
#include "app/statistics_commands.hpp"

namespace yarno::app {

namespace {

using CommandResult = Result<PreparedCommand, std::string>;

constexpr std::string_view kDashboard = "get_dashboard";
constexpr std::string_view kStatistics = "get_statistics";

// A missing database is reported as busy, not as a distinct error.
Result<database::Database*> database_of(const StatisticsServices& s) {
  if (s.database == nullptr) return AppError::Busy;
  return s.database.get();
}

CommandResult prepare_dashboard(const StatisticsServices& s, const Json&) {
  // The lambda holds a copy of the services, keeping the database and clock alive for the job; the
  // clock is read when the job runs, not when it is prepared.
  return blocking_command(
      [s]() -> Result<database::Dashboard> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::dashboard(*database, s.clock->now());
      },
      dashboard_json);
}

CommandResult prepare_statistics(const StatisticsServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<database::StatisticsPresentation> {
        YARNO_TRY_ASSIGN(auto* database, database_of(s));
        return database::statistics(*database, s.clock->now());
      },
      statistics_json);
}

Json anime_json(const database::StatisticsAnimeTimePresentation& entry) {
  Json out = Json::object();
  out["seriesTitle"] = entry.series_title;
  out["episodeTitle"] = entry.episode_title;
  out["seasonNumber"] = entry.season_number;
  out["episodeNumber"] = entry.episode_number;
  out["episodeKind"] = entry.episode_kind;
  out["seconds"] = entry.seconds;
  return out;
}

Json window_json(const database::StatisticsWindow& window) {
  Json episodes = Json::array();
  for (const auto& entry : window.anime_episodes) episodes.push_back(anime_json(entry));
  Json out = Json::object();
  // The period is turned into its text form by statistics_period_text and copied, so the JSON owns
  // its string.
  out["window"] = std::string(database::statistics_period_text(window.period));
  out["wanikaniSeconds"] = window.wanikani_seconds;
  out["yarnoCardsSeconds"] = window.yarno_cards_seconds;
  out["immersionSeconds"] = window.immersion_seconds;
  out["animeEpisodes"] = std::move(episodes);
  return out;
}

Json subject_counts_json(const database::StatisticsSubjectCounts& counts) {
  Json out = Json::object();
  out["known"] = counts.known;
  out["inProgress"] = counts.in_progress;
  out["burned"] = counts.burned;
  out["total"] = counts.total;
  return out;
}

}  // namespace

Json dashboard_json(const database::Dashboard& dashboard) {
  Json out = Json::object();
  out["nativeDue"] = dashboard.native_due;
  out["officialDue"] = dashboard.official_due;
  out["reviewedToday"] = dashboard.reviewed_today;
  return out;
}

Json statistics_json(const database::StatisticsPresentation& statistics) {
  Json windows = Json::array();
  for (const auto& window : statistics.windows) windows.push_back(window_json(window));
  Json out = Json::object();
  out["windows"] = std::move(windows);
  out["kanji"] = subject_counts_json(statistics.kanji);
  out["vocabulary"] = subject_counts_json(statistics.vocabulary);
  out["ownCardsTotal"] = statistics.own_cards_total;
  out["ownCardsKnown"] = statistics.own_cards_known;
  out["reviews"] = statistics.reviews;
  out["correct"] = statistics.correct;
  // With no sync time the key is still written, as null, rather than left out.
  out["syncedAt"] = statistics.synced_at ? Json(*statistics.synced_at) : Json(nullptr);
  return out;
}

StatisticsServices statistics_services(const CommandServices& services) {
  // With no state, the database is left null but the clock is still passed on.
  if (services.managed.state == nullptr) return {nullptr, services.clock};
  return {services.managed.state->database, services.clock};
}

void add_statistics_commands(Dispatcher& dispatcher, StatisticsServices services) {
  using Prepare = CommandResult (*)(const StatisticsServices&, const Json&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kDashboard, prepare_dashboard},
      {kStatistics, prepare_statistics},
  };
  for (const auto& [name, prepare] : commands) {
    // Each command keeps its own copy of the services and its prepare function; the arguments are
    // passed through and the second string parameter is ignored.
    dispatcher.add(name, [services, prepare](const Json& args, const std::string&) { return prepare(services, args); });
  }
}

}  // namespace yarno::app
