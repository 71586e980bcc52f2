/*
 * Computes an episode's vocabulary from its cues. Each cue short enough is run through the line
 * analysis with an id built from its position. Content tokens are normalised and tallied in a
 * byte-ordered map that keeps the first surface seen. The tallies are then stably sorted by count,
 * so equal counts stay in normalised-form order. cue_contains_normalized_word applies the same
 * token filter and normalisation to a single cue.
 */
#include "database/episode_word_ranking.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "core/text.hpp"
#include "line_analysis/analysis.hpp"

namespace yarno::database {

namespace {

constexpr std::string_view kRankingCueTokenPrefix = "episode-vocabulary:";
constexpr std::string_view kOccurrenceCueToken = "episode-occurrence";

struct Tally {
  std::string raw;
  std::uint32_t occurrences = 0;
};

}  // namespace

bool is_content_token(const line_analysis::SubtitleToken& token) {
  return token.role != line_analysis::SubtitleTokenRole::Particle &&
         token.role != line_analysis::SubtitleTokenRole::Auxiliary;
}

std::string normalized_token_word(const line_analysis::SubtitleToken& token) {
  return text::to_lower(text::trim(token.lemma ? *token.lemma : token.surface));
}

Result<std::vector<RankedEpisodeWord>> rank_episode_words(std::span<const SubtitleCuePresentation> cues) {
  // Ordered by the normalised form's bytes, which is also the tie order of the result.
  std::map<std::string, Tally> tallies;
  for (std::size_t position = 0; position < cues.size(); ++position) {
    const std::string& line = cues[position].text;
    // An over-long cue is skipped silently and adds nothing to any tally.
    if (text::scalar_count(line) > kMaxRankedCueChars) continue;
    YARNO_TRY_ASSIGN(auto breakdown,
                     line_analysis::analyze_line(line, std::string(kRankingCueTokenPrefix) + std::to_string(position)));
    for (const auto& token : breakdown.tokens) {
      if (!is_content_token(token)) continue;
      std::string word = normalized_token_word(token);
      if (text::scalar_count(word) > kMaxRankedWordChars) continue;
      auto found = tallies.find(word);
      if (found != tallies.end()) {
        // The count saturates at the 32-bit maximum instead of wrapping.
        if (found->second.occurrences < std::numeric_limits<std::uint32_t>::max()) ++found->second.occurrences;
        continue;
      }
      // The limit is checked only when a new word would be added, so repeats of known words keep
      // counting after 10,000 distinct ones.
      if (tallies.size() >= kMaxRankedWords) return AppError::InvalidImport;
      tallies.emplace(std::move(word), Tally{token.surface, 1});
    }
  }
  std::vector<RankedEpisodeWord> ranked;
  ranked.reserve(tallies.size());
  for (auto& [word, tally] : tallies) ranked.push_back({std::move(tally.raw), word, tally.occurrences});
  // Stable sorting keeps the map's byte order for ties: counts iku 5, aru 3, tabe 3 give iku, aru,
  // tabe.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedEpisodeWord& a, const RankedEpisodeWord& b) {
    return a.occurrences > b.occurrences;
  });
  return ranked;
}

Result<bool> cue_contains_normalized_word(std::string_view cue_text, std::string_view normalized_word) {
  // The same fixed token id is used for every cue, since only the tokens are inspected.
  YARNO_TRY_ASSIGN(auto breakdown, line_analysis::analyze_line(cue_text, kOccurrenceCueToken));
  return std::any_of(breakdown.tokens.begin(), breakdown.tokens.end(), [&](const line_analysis::SubtitleToken& token) {
    return is_content_token(token) && normalized_token_word(token) == normalized_word;
  });
}

}  // namespace yarno::database
