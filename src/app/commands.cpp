#include "app/commands.hpp"

#include "app/account_commands.hpp"
#include "app/card_commands.hpp"
#include "app/command_table.hpp"
#include "app/episode_commands.hpp"
#include "app/fsrs_commands.hpp"
#include "app/line_analysis_commands.hpp"
#include "app/preference_commands.hpp"
#include "app/study_time_commands.hpp"
#include "app/update_commands.hpp"
#include "app/wanikani_commands.hpp"

namespace yarno::app {

Dispatcher make_dispatcher(asio::any_io_executor runtime, const CommandServices& services) {
  Dispatcher dispatcher(runtime);
  for (const CommandInfo& info : command_table()) dispatcher.add(info.name, unbuilt_command(info.name));
  add_preference_commands(dispatcher, services.preferences, services.clock);
  add_fsrs_commands(dispatcher, services.managed.state, services.clock);
  add_line_analysis_commands(dispatcher, line_analysis_services(services.managed.state, services.clock));
  add_card_commands(dispatcher, card_services(services));
  add_wanikani_commands(dispatcher, wanikani_services(services.managed.state));
  add_episode_commands(dispatcher, episode_services(services));
  add_account_commands(dispatcher, account_services(services, runtime));
  add_study_time_commands(dispatcher, study_time_services(services, runtime));
  add_update_commands(dispatcher, update_services(services));
  return dispatcher;
}

}  // namespace yarno::app
