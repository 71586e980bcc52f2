#pragma once
// SubRip subtitles: the timed cues of a subtitle file, as rips and fansubs write them. A line
// that is blank after trimming ends a cue; the markup such files carry (<i>, <b>, <u>, <s>,
// <font …> and {\…} override blocks) is dropped and its inner text kept; cues left without
// text or without length are skipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::mpv {

inline constexpr std::size_t kMaxSrtTextBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxCuesPerFile = 10'000;
inline constexpr std::size_t kMaxCueTextChars = 2'000;

struct SubtitleCue {
  std::string text;  // lines joined by single spaces, markup dropped, trimmed; 1 to 2,000 characters
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;  // always greater than start_ms

  // Field by field: text byte-wise (a prefix sorts first), then start, then end.
  friend auto operator<=>(const SubtitleCue&, const SubtitleCue&) = default;
};

// The cues of an SRT text in file order, at least one. Any grammar or limit violation refuses
// the whole text with "invalid subtitle file".
Result<std::vector<SubtitleCue>> parse_srt(std::string_view text);

// One time stamp "H:MM:SS,mmm" (any number of digits per field) in milliseconds, or
// "invalid import".
Result<std::uint64_t> parse_time(std::string_view stamp);

// The text without SRT formatting tags (<i> <b> <u> <s> <font …> and their closing forms, any
// letter case) and without override blocks that open with "{\"; unterminated markup stays.
std::string strip_subtitle_markup(std::string_view text);

}  // namespace yarno::integrations::mpv
