/*
 * Rebuilds a token's reading as written by joining the readings of the analyser pieces inside its
 * span. Any gap, overlap or piece that cannot be read leaves the reading absent rather than
 * partial.
 */
#include "line_analysis/surface_reading.hpp"

#include "japanese/kana.hpp"
#include "japanese/scalars.hpp"

namespace yarno::line_analysis {
namespace {

bool all_kana(std::string_view text) {
  // The range U+3040 to U+30FF spans the hiragana and katakana blocks, so the long-vowel mark ー
  // counts as kana.
  return !text.empty() && japanese::all_scalars(text, [](char32_t c) { return c >= 0x3040 && c <= 0x30ff; });
}

}  // namespace

std::optional<std::string> surface_reading(const std::vector<japanese::MorphToken>& morphs, std::size_t span_start,
                                           std::size_t span_end) {
  if (span_start >= span_end) return std::nullopt;
  std::string reading;
  std::size_t at = span_start;
  for (const auto& morph : morphs) {
    // Pieces wholly outside the span are skipped.
    if (morph.span_end <= span_start || morph.span_start >= span_end) continue;
    // Each piece must start where the last one ended and must stay inside the span. For span
    // [2,5), pieces [2,3) and [3,5) pass, while [2,4) and [3,5) fail.
    if (morph.span_start != at || morph.span_end > span_end) return std::nullopt;
    if (morph.reading) reading += *morph.reading;
    else if (all_kana(morph.surface)) reading += japanese::katakana_to_hiragana(morph.surface);
    else return std::nullopt;
    at = morph.span_end;
  }
  // Catches a span whose tail no piece reaches.
  if (at != span_end) return std::nullopt;
  return reading;
}

void fill_surface_readings(const std::vector<japanese::MorphToken>& morphs, SubtitleLineBreakdown& breakdown) {
  for (auto& token : breakdown.tokens) token.surface_reading = surface_reading(morphs, token.span_start, token.span_end);
}

}  // namespace yarno::line_analysis
