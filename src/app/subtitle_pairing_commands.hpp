#pragma once
// Pairing a Japanese SRT file with an episode from the main window: the first pairing, a
// replacement by another file (refused while any study session exists, before the panel
// opens and again just before the write) and relinking the same file after it moved. Each
// asks for the file with an open panel, answers null when the panel is closed without a
// choice, and otherwise the episode's refreshed page.

#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/file_chooser.hpp"
#include "app/study_slot.hpp"
#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::app {

struct SubtitlePairingServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<FileChooser> file_chooser;
  std::shared_ptr<const Clock> clock;
};

SubtitlePairingServices subtitle_pairing_services(const CommandServices& services);

// The panel filter of subtitle files: "SubRip subtitles" over srt.
FileFilter subtitle_file_filter();

// pair_episode_subtitles, replace_episode_subtitles and relink_episode_subtitles.
void add_subtitle_pairing_commands(Dispatcher& dispatcher, SubtitlePairingServices services);

}  // namespace yarno::app
