/*
 * Registers record_learning_time, which checks an extension's observation against the configured
 * sites, stores it on the blocking pool and then starts a study-time sync, and
 * is_immersion_active, answered at once from the player and the study slot. Each command is
 * registered only when the services it dereferences are present.
 */
#include "app/study_time_commands.hpp"

#include "app/config.hpp"
#include "app/study_time_sync_task.hpp"
#include "core/blocking.hpp"
#include "database/learning_time.hpp"
#include "integrations/account/learning_time.hpp"

namespace yarno::app {

namespace {

using Shared = std::shared_ptr<const StudyTimeServices>;

constexpr std::string_view kRecordLearningTime = "record_learning_time";
constexpr std::string_view kIsImmersionActive = "is_immersion_active";

Result<PreparedCommand, std::string> prepare_record(const Shared& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto observation,
                   decode_argument<domain::LearningTimeObservation>(
                       kRecordLearningTime, args, "observation", integrations::account::read_learning_time_observation));
  // Validation runs inside the pool job, so a rejected observation becomes a failed reply and no
  // sync starts.
  auto work = [s, observation = std::move(observation)]() -> Result<bool> {
    YARNO_TRY(integrations::account::validate_extension_observation(observation, s->learning_time_sites));
    return database::ingest_extension(*s->database, observation, s->clock->now());
  };
  PreparedCommand command;
  command.task = [s, work = std::move(work)]() -> asio::awaitable<Reply> {
    // Only success matters here; the stored flag itself is not used.
    auto stored = co_await blocking(work);
    if (!stored.ok()) co_return fail(public_error(stored.error()));
    // Also after a repeat: the sync runs on every accepted report.
    if (s->start_sync) s->start_sync();
    co_return Json(nullptr);
  };
  return command;
}

Result<PreparedCommand, std::string> prepare_is_active(const Shared& s, const Json&) {
  PreparedCommand command;
  // Answered synchronously through now, with no pool job.
  command.now = [s]() -> Reply { return Json(immersion_is_active(*s->player, *s->study)); };
  return command;
}

}  // namespace

StudyTimeServices study_time_services(const CommandServices& services, asio::any_io_executor runtime) {
  StudyTimeServices out;
  out.clock = services.clock;
  out.learning_time_sites = kAppConfig.learning_time_sites;
  const auto& state = services.managed.state;
  // Without managed state the database, player and study stay empty, so neither command is
  // registered.
  if (state == nullptr) return out;
  out.database = state->database;
  out.study = state->study;
  if (state->mpv) out.player = mpv_immersion_player(state->mpv);
  StudyTimeSyncHandles handles = study_time_sync_handles(*state, services.events, services.clock);
  // The sync handles are captured by value; each accepted report starts a sync on the runtime
  // executor.
  out.start_sync = [runtime, handles] { start_study_time_sync(runtime, handles); };
  return out;
}

void add_study_time_commands(Dispatcher& dispatcher, StudyTimeServices services) {
  auto shared = std::make_shared<const StudyTimeServices>(std::move(services));
  if (shared->database && shared->clock) {
    dispatcher.add(kRecordLearningTime,
                   [shared](const Json& args, const std::string&) { return prepare_record(shared, args); });
  }
  if (shared->player && shared->study) {
    dispatcher.add(kIsImmersionActive,
                   [shared](const Json& args, const std::string&) { return prepare_is_active(shared, args); });
  }
}

}  // namespace yarno::app
