#pragma once
// Watching an episode in mpv on its own, the playback commands that follow and steer the
// running player, and the overlay colours. The player commands act only for a window whose
// study session is active (the main window gets no shortcut while a plain watch plays);
// `set_auto_pause` tells every window the new value. Player work runs on the blocking pool;
// the controller's lock and the study slot's lock are never held together.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/anilist_progress/engine.hpp"
#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/study_slot.hpp"
#include "core/clock.hpp"
#include "core/sync.hpp"
#include "database/database.hpp"
#include "domain/episode_ids.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app {

struct PlaybackServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<StudySlot> study;
  // Taken without waiting for the length of a launch (shared with the AI requests).
  std::shared_ptr<PoisonableMutex> launch_lock;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<EventSink> events;
  // Names the new session and its episode as the one being watched, then starts the
  // immersion monitor unless it runs. Returns at once.
  std::function<void(const Uuid& session_id, const std::string& episode_id)> start_immersion;
  // Follows a linked episode's session until it ends (the playback watcher, on a thread of its
  // own) for its completion and AniList progress. Returns at once.
  std::function<void(const Uuid& session_id, const domain::LocalEpisodeId& episode,
                     const domain::AnimeEpisodeId& anime_episode)>
      record_anime_playback;
};

// The watcher's passes use `progress`; without one (empty members) nothing is recorded.
PlaybackServices playback_services(const CommandServices& services,
                                   const anilist_progress::AnimeProgressSyncHandle& progress = {});

// What a launch of an episode needs, read from the store in one blocking step.
struct WatchPlan {
  std::string video_path;
  std::string subtitle_session_id;
  std::vector<integrations::mpv::StyledSubtitleCue> cues;
  integrations::mpv::SubtitleOverlayStyle style;
  std::optional<std::string> anime_episode_id;
  // The episode's page without its vocabulary, answered when a fresh page cannot be built.
  Json prepared_page;
};

// "invalid local media file" for an unknown or malformed id, "saved media file unavailable"
// when the stored video fails its check, "invalid import" without subtitles. Blocking.
Result<WatchPlan> load_watch_plan(database::Database& database, std::string_view episode_id, UtcTime now);

// watch_episode_in_mpv, get_mpv_playback, set_mpv_paused, set_mpv_speed,
// seek_current_subtitle, set_auto_pause, get_subtitle_overlay_style and
// save_subtitle_overlay_style. A missing service answers the generic public text.
void add_playback_commands(Dispatcher& dispatcher, PlaybackServices services);

}  // namespace yarno::app
