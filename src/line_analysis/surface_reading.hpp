#pragma once
// The reading of a word as it is written in the line (会い → あい, 乗っ → のっ), built from the
// analyser's readings of the pieces the word was made of. The dictionary reading of the
// breakdown belongs to the lemma (会う → あう); readings drawn over the line need this one.

#include <optional>
#include <string>
#include <vector>

#include "japanese/morphology.hpp"
#include "line_analysis/breakdown.hpp"

namespace yarno::line_analysis {

// The hiragana reading of the analyser tokens that exactly cover [span_start, span_end), in
// order; nothing when they do not cover it or one of them has neither a reading nor a kana
// surface.
std::optional<std::string> surface_reading(const std::vector<japanese::MorphToken>& morphs, std::size_t span_start,
                                           std::size_t span_end);

// Sets `surface_reading` of every token of the breakdown from the line's analyser tokens.
void fill_surface_readings(const std::vector<japanese::MorphToken>& morphs, SubtitleLineBreakdown& breakdown);

}  // namespace yarno::line_analysis
