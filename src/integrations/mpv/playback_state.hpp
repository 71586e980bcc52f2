#pragma once
// The playback state file the control script publishes, its parsing, cue tokens and the
// records the controller answers from it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/uuid.hpp"
#include "integrations/mpv/srt.hpp"

namespace yarno::integrations::mpv {

inline constexpr std::uint64_t kMaxPlaybackMs = 86'400'000;
// The state file is nine short lines; anything longer than this is not read.
inline constexpr std::size_t kMaxPlaybackStateBytes = 4096;

struct PlaybackState {
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> cue_text;
  std::optional<std::string> cue_token;
  std::optional<std::string> audio_track;
  std::uint64_t seek_generation = 0;
  bool paused = false;
  bool playing = false;
  bool seeking = false;
  bool ended = false;
};

struct PlaybackPresentation {
  bool active = false;
  bool paused = false;
  std::optional<std::string> current_cue;
  std::optional<std::string> cue_token;
  bool cue_analyzable = false;

  friend bool operator==(const PlaybackPresentation&, const PlaybackPresentation&) = default;
};

// {"active","paused","currentCue","cueToken","cueAnalyzable"}, absent values as null.
Json to_json(const PlaybackPresentation& presentation);

struct VideoPlaybackStatus {
  std::optional<std::uint64_t> position_ms;
  std::optional<std::uint64_t> duration_ms;
  Uuid session_id;
  std::uint64_t seek_generation = 0;
  bool player_running = false;
  bool playing = false;
  bool seeking = false;
  bool ended = false;
};

// The cue token of position `index` in session `session_id`.
std::string cue_token(const Uuid& session_id, std::size_t index);

// Up to four reads, 10 ms apart, until the file holds valid UTF-8 with at least `min_lines`
// lines; nothing after the fourth failure.
std::optional<std::string> playback_state_from_path_with_min_lines_optional(const std::filesystem::path& path,
                                                                           std::size_t min_lines);

PlaybackState parse_playback_state(std::string_view text, const Uuid& session_id,
                                   const std::vector<SubtitleCue>& cues);

// The cue position a token names in the running session; "invalid import" otherwise.
Result<std::size_t> cue_token_index(std::string_view token, const Uuid& session_id, std::size_t cue_count);

}  // namespace yarno::integrations::mpv
