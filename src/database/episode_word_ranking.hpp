#pragma once
// An episode's vocabulary is never stored: it is computed from the subtitle cues whenever it
// is needed. Every cue goes through the line analysis, the content words are reduced to one
// normalised form, counted and ranked by frequency. Pure: no database, no lock; callers run
// it before they take the database lock.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/mpv/srt.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::database {

// A stored cue as the store reads it back; the same three fields as a parsed SRT cue.
using SubtitleCuePresentation = integrations::mpv::SubtitleCue;

inline constexpr std::size_t kMaxRankedCueChars = 500;
inline constexpr std::size_t kMaxRankedWordChars = 128;
inline constexpr std::size_t kMaxRankedWords = 10'000;

struct RankedEpisodeWord {
  std::string raw;         // the surface of the word's first occurrence, as analysed
  std::string normalized;  // lemma (or surface), trimmed and lower-cased
  std::uint32_t occurrences = 0;
  friend bool operator==(const RankedEpisodeWord&, const RankedEpisodeWord&) = default;
};

// Whether a token counts as a word of the episode: everything but particles and auxiliaries.
bool is_content_token(const line_analysis::SubtitleToken& token);

// The token's lemma, or its surface without one, trimmed of white space and lower-cased.
std::string normalized_token_word(const line_analysis::SubtitleToken& token);

// The distinct normalised words of the cues, most frequent first, ties by normalised form in
// byte order. Cues over 500 characters and words over 128 are skipped; the first analysis
// failure is returned; a 10,001st distinct word fails with "invalid import".
Result<std::vector<RankedEpisodeWord>> rank_episode_words(std::span<const SubtitleCuePresentation> cues);

// Whether a content word of the cue has exactly this normalised form (the given word is
// compared as it is, not normalised). An analysis failure is returned.
Result<bool> cue_contains_normalized_word(std::string_view cue_text, std::string_view normalized_word);

}  // namespace yarno::database
