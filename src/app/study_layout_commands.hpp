#pragma once
// The study layout: `watch_episode_in_study_layout` reserves the study slot, loads the
// episode, places the companion window beside the player on the main window's monitor, opens
// it, launches mpv, activates the study and then waits until the player session ends (its
// call stays pending for the whole playback), closes the companion window, marks the episode
// opened and answers its receipt; the slot empties as it returns. `exit_study_layout` only
// stops the player of the caller's study. The wait holds no thread: it polls the player on a
// timer, each poll a short job on the blocking pool.

#include <chrono>
#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/playback_commands.hpp"
#include "app/study_windows.hpp"

namespace yarno::app {

struct StudyLayoutServices {
  PlaybackServices playback;
  std::shared_ptr<StudyWindows> windows;
  std::chrono::milliseconds poll_interval = std::chrono::milliseconds(200);
};

StudyLayoutServices study_layout_services(const CommandServices& services);

// "study-companion-" + the study id.
std::string companion_label(const Uuid& study_id);

// watch_episode_in_study_layout and exit_study_layout.
void add_study_layout_commands(Dispatcher& dispatcher, StudyLayoutServices services);

}  // namespace yarno::app
