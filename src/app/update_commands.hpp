#pragma once
// The update commands: the status the notification polls, the installation of the offered
// release, and the restart into it, which waits while the learner is immersed.

#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/immersion_monitor.hpp"
#include "updater/relaunch.hpp"
#include "updater/service.hpp"

namespace yarno::app {

struct UpdateServices {
  std::shared_ptr<updater::UpdateService> updates;
  std::shared_ptr<ImmersionPlayer> player;
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<updater::Restarter> restarter;
};

UpdateServices update_services(const CommandServices& services);

// `get_update_status`, `install_update` and `restart_for_update`.
void add_update_commands(Dispatcher& dispatcher, UpdateServices services);

// Answers false unless nobody is immersed and the update is ready; then asks the restarter
// to relaunch into the installed bundle's program. UI thread.
bool restart_for_update(const UpdateServices& services);

}  // namespace yarno::app
