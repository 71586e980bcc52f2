#pragma once
// Builds the dispatcher holding every command with its handler.

#include <memory>

#include "app/bridge.hpp"
#include "app/events.hpp"
#include "app/file_chooser.hpp"
#include "app/preferences.hpp"
#include "app/state.hpp"
#include "core/clock.hpp"
#include "updater/relaunch.hpp"

namespace yarno::app {

struct CommandServices {
  ManagedState managed;
  std::shared_ptr<PreferenceStore> preferences;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<EventSink> events;
  // The open panels of the commands that ask for a file or folder.
  std::shared_ptr<FileChooser> file_chooser;
  // Ends the app and starts the updated one (`restart_for_update`).
  std::shared_ptr<updater::Restarter> restarter;
};

// Every command of the table is registered; those whose work is not built yet answer the
// generic public error text after their argument and window checks.
Dispatcher make_dispatcher(asio::any_io_executor runtime, const CommandServices& services);

}  // namespace yarno::app
