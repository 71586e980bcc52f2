#pragma once
// Builds the dispatcher holding every command with its handler.

#include <memory>
#include <string>

#include "app/bridge.hpp"
#include "app/config.hpp"
#include "app/events.hpp"
#include "app/file_chooser.hpp"
#include "app/preferences.hpp"
#include "app/state.hpp"
#include "app/window_host.hpp"
#include "app/study_windows.hpp"
#include "app/window_queries.hpp"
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
  // The monitors and the companion windows of the study layout.
  std::shared_ptr<StudyWindows> study_windows;
  // Whether a window is visible and focused, for the AI commands.
  std::shared_ptr<WindowQueries> window_queries;
  // Windows showing outside pages (the AniList sign-in).
  std::shared_ptr<WindowHost> windows;
  // Where the AniList sign-in goes: the account service's relay and the AniList site.
  std::string account_api_origin = std::string(kAppConfig.account_api_origin);
  std::string anilist_site_host = std::string(kAppConfig.anilist_site_host);
  // Ends the app and starts the updated one (`restart_for_update`).
  std::shared_ptr<updater::Restarter> restarter;
};

// Every command of the table is registered; those whose work is not built yet answer the
// generic public error text after their argument and window checks.
Dispatcher make_dispatcher(asio::any_io_executor runtime, const CommandServices& services);

}  // namespace yarno::app
