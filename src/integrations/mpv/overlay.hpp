#pragma once
// The learning overlay: an ASS subtitle file in which every word of a line is marked by its
// study state in the user's colours, unknown kanji words carry their reading above the line,
// and every line stays up until the next one begins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "integrations/mpv/overlay_style.hpp"
#include "integrations/mpv/srt.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::integrations::mpv {

inline constexpr std::size_t kMaxOverlayCues = 10'000;
// The display end of the last cues: 1,000 hours.
inline constexpr std::uint64_t kFarDisplayEndMs = 3'600'000'000;

// Known, review, unknown: the study state a word carries in the line breakdown.
using line_analysis::SubtitleStudyState;

struct SubtitleOverlayToken {
  std::string text;                    // the word's surface as the overlay shows it
  std::optional<std::string> reading;  // kana reading
  std::size_t span_start = 0;          // characters in the cue text, end exclusive
  std::size_t span_end = 0;
  std::optional<SubtitleStudyState> study_state;  // absent: drawn unstyled
};

struct StyledSubtitleCue {
  SubtitleCue cue;
  std::vector<SubtitleOverlayToken> tokens;  // any order
};

// One word of a line breakdown as the overlay draws it: its surface and span, the reading of
// the surface as written (会い → あい; the lemma's reading only when the analyser gave none)
// and `state`.
SubtitleOverlayToken overlay_token(const line_analysis::SubtitleToken& token, std::optional<SubtitleStudyState> state);

extern const std::string_view kOverlayHeader;

// The overlay file text, or "invalid import" for a bad colour or more than 10,000 cues.
Result<std::string> build_ass_with_style(const std::vector<StyledSubtitleCue>& cues,
                                         const SubtitleOverlayStyle& style);

// One display end per (start, end) pair: the later of its own end and the next later
// distinct start (kFarDisplayEndMs when there is none).
std::vector<std::uint64_t> persistent_display_ends(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans);

// Tokens with a non-empty span inside the text and non-blank text, by (start, end), stable.
std::vector<SubtitleOverlayToken> sorted_overlay_tokens(const StyledSubtitleCue& cue);

// Backslash and braces become their fullwidth forms, CR and LF become spaces.
std::string escape_ass(std::string_view text);
std::string escape_ass_chars(std::u32string_view chars);

// The reading line's stand-in for plain text of the text line: the same characters, invisible
// and flat, so that both lines keep one width and each reading stays over its word.
std::string reading_gap(std::u32string_view chars);

// "H:MM:SS.cc" with unpadded hours.
std::string ass_time(std::uint64_t ms);

}  // namespace yarno::integrations::mpv
