/*
 * Registers three update commands over one const shared UpdateServices: the status and the restart
 * answer at once, and the installation runs on the blocking pool. restart_for_update checks the
 * services, immersion, the update phase and the bundle path, in that order, before asking the
 * restarter to relaunch. No command is registered without an update service.
 */
#include "app/update_commands.hpp"

#include "core/blocking.hpp"

namespace yarno::app {

namespace {

using Shared = std::shared_ptr<const UpdateServices>;

constexpr std::string_view kGetStatus = "get_update_status";
constexpr std::string_view kInstall = "install_update";
constexpr std::string_view kRestart = "restart_for_update";

Result<PreparedCommand, std::string> prepare_status(const Shared& s, const Json&) {
  PreparedCommand command;
  // Runs at once without the pool; the reply is the service's current presentation.
  command.now = [s]() -> Reply { return s->updates->present(); };
  return command;
}

Result<PreparedCommand, std::string> prepare_install(const Shared& s, const Json&) {
  // Every outcome is a presentation; only the pool itself can fail the work.
  return blocking_command([s]() -> Result<Json> { return updater::install(*s->updates); },
                          [](Json shown) -> Reply { return shown; });
}

Result<PreparedCommand, std::string> prepare_restart(const Shared& s, const Json&) {
  PreparedCommand command;
  // The reply is the boolean itself: true only when a relaunch was requested.
  command.now = [s]() -> Reply { return Json(restart_for_update(*s)); };
  return command;
}

}  // namespace

bool restart_for_update(const UpdateServices& s) {
  if (!s.updates || !s.restarter) return false;
  // Without a player or study slot, immersion cannot be checked, so the restart is refused.
  if (!s.player || !s.study || immersion_is_active(*s.player, *s.study)) return false;
  if (s.updates->read().phase != updater::UpdatePhase::ReadyToRestart) return false;
  // bundle is an optional callback; without it, or when it returns nothing, there is no program to
  // relaunch.
  auto bundle = s.updates->environment().bundle ? s.updates->environment().bundle() : std::nullopt;
  if (!bundle) return false;
  // The relaunched program is <bundle>/bin/yarno.
  s.restarter->restart(*bundle / "bin" / "yarno");
  return true;
}

UpdateServices update_services(const CommandServices& services) {
  UpdateServices out;
  out.updates = services.managed.updates;
  out.restarter = services.restarter;
  const auto& state = services.managed.state;
  if (state == nullptr) return out;
  out.study = state->study;
  // Without mpv the player stays empty, which makes restart_for_update refuse.
  if (state->mpv) out.player = mpv_immersion_player(state->mpv);
  return out;
}

void add_update_commands(Dispatcher& dispatcher, UpdateServices services) {
  auto shared = std::make_shared<const UpdateServices>(std::move(services));
  // Without an update service, none of the three commands is registered.
  if (!shared->updates) return;
  dispatcher.add(kGetStatus, [shared](const Json& args, const std::string&) { return prepare_status(shared, args); });
  dispatcher.add(kInstall, [shared](const Json& args, const std::string&) { return prepare_install(shared, args); });
  dispatcher.add(kRestart, [shared](const Json& args, const std::string&) { return prepare_restart(shared, args); });
}

}  // namespace yarno::app
