/*
 * Reads and parses the nine-line playback state file, and makes and checks cue tokens. The reader
 * tries up to four times, so a short or invalid read gets another chance; parse_playback_state
 * then maps each line to one field and resolves the 1-based cue number against the session's cue
 * list. cue_token and cue_token_index are inverses over "<session uuid>:<0-based index>", and the
 * index is checked against the running session and the cue count.
 */
#include "integrations/mpv/playback_state.hpp"

#include <thread>

#include "core/text.hpp"
#include "integrations/mpv/atomic_file.hpp"
#include "integrations/mpv/decimal.hpp"

namespace yarno::integrations::mpv {
namespace {

// The largest signed 64-bit value, compared as text; this is only sound because the comparison
// needs equal lengths and leading zeros are already gone.
constexpr std::string_view kMaxTrackId = "9223372036854775807";

std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t lines = 1;
  // A final newline does not start a new line: "a\nb\n" and "a\nb" both count 2, and "\n" counts
  // 1.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\n') ++lines;
  return lines;
}

std::optional<std::uint64_t> bounded_ms(std::string_view line) {
  auto value = parse_unsigned_decimal(line);
  // Zero and anything above 24 hours count as absent rather than as a position.
  if (!value || *value < 1 || *value > kMaxPlaybackMs) return std::nullopt;
  return value;
}

std::optional<std::string> audio_track(std::string_view line) {
  if (line.empty()) return std::nullopt;
  for (char c : line)
    if (c < '0' || c > '9') return std::nullopt;
  // Leading zeros are dropped, so "007" yields "7"; an all-zero line such as "0" or "000" means no
  // track.
  auto first = line.find_first_not_of('0');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(first);
  if (digits.size() > kMaxTrackId.size()) return std::nullopt;
  // For digit strings of equal length, text order is numeric order, so values above the maximum
  // are refused without being parsed.
  if (digits.size() == kMaxTrackId.size() && digits > kMaxTrackId) return std::nullopt;
  return std::string(digits);
}

}  // namespace

Json to_json(const PlaybackPresentation& presentation) {
  Json out = Json::object();
  out["active"] = presentation.active;
  out["paused"] = presentation.paused;
  out["currentCue"] = presentation.current_cue ? Json(*presentation.current_cue) : Json(nullptr);
  out["cueToken"] = presentation.cue_token ? Json(*presentation.cue_token) : Json(nullptr);
  out["cueAnalyzable"] = presentation.cue_analyzable;
  return out;
}

std::string cue_token(const Uuid& session_id, std::size_t index) {
  return session_id.to_string() + ":" + std::to_string(index);
}

std::optional<std::string> playback_state_from_path_with_min_lines_optional(const std::filesystem::path& path,
                                                                           std::size_t min_lines) {
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto text = read_regular_file(path, kMaxPlaybackStateBytes);
    // A failed read, invalid UTF-8 or too few lines each trigger a retry; only the fourth failure
    // gives up.
    if (text && text::is_valid_utf8(*text) && line_count(*text) >= min_lines) return text;
  }
  return std::nullopt;
}

PlaybackState parse_playback_state(std::string_view text, const Uuid& session_id,
                                   const std::vector<SubtitleCue>& cues) {
  std::string_view lines[9];
  std::size_t at = 0;
  // Lines past the ninth are ignored, and lines the text lacks stay empty views, which every field
  // below reads as absent or false.
  for (std::size_t i = 0; i < 9 && at <= text.size(); ++i) {
    std::size_t newline = text.find('\n', at);
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(at, end - at);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines[i] = line;
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }

  PlaybackState state;
  // Only a one-character first line sets paused, and only "1" makes it true.
  if (lines[0].size() == 1) state.paused = lines[0] == "1";
  if (auto n = parse_unsigned_decimal(lines[1]); n && *n >= 1 && *n <= cues.size()) {
    state.cue_text = cues[*n - 1].text;
    state.cue_token = cue_token(session_id, *n - 1);
  }
  // Playing needs an explicit "0" on the pause line, not just an unset pause, as well as "1" on
  // the third line.
  state.playing = lines[0] == "0" && lines[2] == "1";
  state.audio_track = audio_track(lines[3]);
  state.position_ms = bounded_ms(lines[4]);
  state.duration_ms = bounded_ms(lines[5]);
  state.seeking = lines[6] == "1";
  state.ended = lines[7] == "1";
  // An unparsable generation reads as 0.
  state.seek_generation = parse_unsigned_decimal(lines[8]).value_or(0);
  return state;
}

Result<std::size_t> cue_token_index(std::string_view token, const Uuid& session_id, std::size_t cue_count) {
  auto colon = token.find(':');
  // The first colon separates the id from the position, so a token without a colon fails at once.
  if (colon == std::string_view::npos) return AppError::InvalidImport;
  auto id = Uuid::parse(token.substr(0, colon));
  std::string_view position = token.substr(colon + 1);
  if (!id || *id != session_id || position.empty()) return AppError::InvalidImport;
  auto index = parse_unsigned_decimal(position);
  // The index must be below cue_count: with 3 cues, "<id>:3" is refused.
  if (!index || *index >= cue_count) return AppError::InvalidImport;
  return static_cast<std::size_t>(*index);
}

}  // namespace yarno::integrations::mpv
