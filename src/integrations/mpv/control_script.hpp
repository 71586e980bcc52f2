#pragma once
// The Lua control script that runs inside mpv for one session: it publishes the playback
// state, carries out command words, reloads the overlay on request and pauses at the end of
// each subtitle line while auto-pause is on.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/mpv/srt.hpp"

namespace yarno::integrations::mpv {

inline constexpr std::size_t kMaxControlScriptBytes = 1'048'576;

inline constexpr std::string_view kPlaybackStatePlaceholder = "__YARNO_PLAYBACK_STATE__";
inline constexpr std::string_view kPlaybackCommandPlaceholder = "__YARNO_PLAYBACK_COMMAND__";
inline constexpr std::string_view kSubtitleReloadPlaceholder = "__YARNO_SUBTITLE_RELOAD__";

struct AutoPauseInterval {
  std::uint64_t start = 0;
  std::uint64_t finish = 0;
  friend bool operator==(const AutoPauseInterval&, const AutoPauseInterval&) = default;
};

// A path as a double-quoted Lua string literal; "invalid import" for invalid UTF-8 or a
// control character.
Result<std::string> lua_quoted(const std::filesystem::path& path);

// The auto-pause intervals in ascending order of finish; "invalid import" for a cue whose
// start is not below its end.
Result<std::vector<AutoPauseInterval>> auto_pause_boundaries(const std::vector<SubtitleCue>& cues);

// The script text with its three path placeholders still in place.
Result<std::string> build_session_control_script(const std::vector<SubtitleCue>& cues,
                                                 const std::filesystem::path& auto_pause_state);

// Puts the three quoted paths in place of the placeholders. Only the placeholder lines of the
// script body are rewritten, in one pass, so a folder name that happens to hold a
// placeholder can never change the script.
std::string fill_script_placeholders(std::string_view script, std::string_view playback_state,
                                     std::string_view command, std::string_view subtitle_reload);

}  // namespace yarno::integrations::mpv
