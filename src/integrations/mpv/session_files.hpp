#pragma once
// The files through which the application and a running mpv talk, all directly in the
// application data folder: the control script, the auto-pause state, the playback state, the
// command file and the subtitle-reload file of one session, beside its overlay subtitle.

#include <filesystem>
#include <string_view>

namespace yarno::integrations::mpv {

struct SessionControlFiles {
  std::filesystem::path script;            // "yarno-auto-pause-" A ".lua"
  std::filesystem::path auto_pause_state;  // "yarno-auto-pause-" A ".state"
  std::filesystem::path playback_state;    // "yarno-playback-" A ".state"
  std::filesystem::path command;           // "yarno-playback-" A ".command"
  std::filesystem::path subtitle_reload;   // "yarno-subtitle-reload-" A ".command"

  // The five paths of session file id `id` (lower-case hyphenated UUID text) in `folder`.
  static SessionControlFiles in(const std::filesystem::path& folder, std::string_view id);
  static std::filesystem::path auto_pause_state_path(const std::filesystem::path& folder, std::string_view id);

  // Deletes the five files, then the playback state's ".tmp", the command's ".processing" and
  // the subtitle reload's ".processing" names; every deletion error is ignored.
  void remove() const;
};

// "yarno-learning-overlay-" + id + ".ass" in `folder`.
std::filesystem::path overlay_path(const std::filesystem::path& folder, std::string_view id);

// Whether a file name is one a session writes (any UUID form in its UUID parts), including the
// temporary names the application and the control script write before a rename.
bool is_session_file_name(std::string_view name);

// Deletes the regular files in `folder` whose names are session file names; everything else is
// left alone. A folder that cannot be listed is skipped; errors are ignored.
void sweep_session_files(const std::filesystem::path& folder);

}  // namespace yarno::integrations::mpv
