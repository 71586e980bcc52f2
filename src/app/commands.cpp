/*
 * Builds the command dispatcher in two passes: each name in the command table is first registered
 * with the placeholder from unbuilt_command, then each feature's add call registers its own
 * handlers on the same dispatcher, using the services it needs taken from CommandServices. One
 * AniList progress-sync handle is made before anything is registered. The episode and AniList
 * commands receive triggers built from that handle, and the progress commands receive the handle
 * itself.
 */
#include "app/commands.hpp"

#include "app/anime_import_commands.hpp"
#include "app/account_commands.hpp"
#include "app/anki_commands.hpp"
#include "app/anilist_commands.hpp"
#include "app/anilist_progress_commands.hpp"
#include "app/ai_commands.hpp"
#include "app/card_commands.hpp"
#include "app/card_media_commands.hpp"
#include "app/command_table.hpp"
#include "app/episode_card_commands.hpp"
#include "app/episode_commands.hpp"
#include "app/fsrs_commands.hpp"
#include "app/line_analysis_commands.hpp"
#include "app/official_review_commands.hpp"
#include "app/playback_commands.hpp"
#include "app/study_layout_commands.hpp"
#include "app/subtitle_pairing_commands.hpp"
#include "app/preference_commands.hpp"
#include "app/statistics_commands.hpp"
#include "app/study_time_commands.hpp"
#include "app/update_commands.hpp"
#include "app/wanikani_commands.hpp"

namespace yarno::app {

Dispatcher make_dispatcher(asio::any_io_executor runtime, const CommandServices& services) {
  // Made only once, so the episode commands, the AniList commands and the progress commands all
  // drive the same sync handle rather than separate copies.
  const auto progress = anilist_progress_sync_handle(services.managed.state, runtime, services.clock,
                                                     anilist_progress::runtime_sleeper());
  Dispatcher dispatcher(runtime);
  // Runs before any feature registration, so every table name has an entry even if no feature
  // later adds a handler for it.
  for (const CommandInfo& info : command_table()) dispatcher.add(info.name, unbuilt_command(info.name));
  add_preference_commands(dispatcher, services.preferences, services.clock);
  add_fsrs_commands(dispatcher, services.managed.state, services.clock);
  add_line_analysis_commands(dispatcher, line_analysis_services(services.managed.state, services.clock));
  add_card_commands(dispatcher, card_services(services));
  add_card_media_commands(dispatcher, card_services(services));
  add_wanikani_commands(dispatcher, wanikani_services(services.managed.state));
  add_episode_commands(dispatcher, episode_services(services, anilist_progress_sync_trigger(progress)));
  add_anime_import_commands(dispatcher, anime_import_services(services));
  add_statistics_commands(dispatcher, statistics_services(services));
  add_account_commands(dispatcher, account_services(services, runtime));
  add_study_time_commands(dispatcher, study_time_services(services, runtime));
  add_anki_commands(dispatcher, anki_services(services));
  add_anilist_commands(dispatcher, anilist_services(services, anilist_progress_sync_trigger(progress)));
  add_anilist_progress_commands(dispatcher, progress);
  add_official_review_commands(dispatcher, official_review_services(services.managed.state, services.clock));
  add_playback_commands(dispatcher, playback_services(services));
  add_subtitle_pairing_commands(dispatcher, subtitle_pairing_services(services));
  add_study_layout_commands(dispatcher, study_layout_services(services));
  add_episode_card_commands(dispatcher, episode_card_services(services));
  add_ai_commands(dispatcher, ai_services(services));
  add_update_commands(dispatcher, update_services(services));
  // The dispatcher is returned by value, with the runtime executor it was built on.
  return dispatcher;
}

}  // namespace yarno::app
