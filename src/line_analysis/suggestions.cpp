/*
 * Builds a card suggestion by running the full line analysis again and picking one token by its
 * id. Gives a quick meaning for a bare word by trying its lookup keys in order. Each function has
 * an overload that uses the shared dictionary_index().
 */
#include "line_analysis/suggestions.hpp"

#include "line_analysis/analysis.hpp"

namespace yarno::line_analysis {

Result<TokenSuggestion> suggestion_for_token(std::string_view line, std::string_view cue_token,
                                             std::string_view token_id,
                                             const japanese::DictionaryIndex& dictionary) {
  // A failed analysis is returned as it is. Token ids come from this analysis, so they only match
  // a breakdown of the same line and dictionary.
  YARNO_TRY_ASSIGN(auto breakdown, analyze_line(line, cue_token, dictionary));
  for (const auto& token : breakdown.tokens) {
    if (token.id != token_id) continue;
    // A token that exists but is not cardable gets the same error as a missing id.
    if (!token.cardable) return AppError::InvalidImport;
    return TokenSuggestion{token.id, token.lemma.value_or(token.surface),
                           token.reading.value_or(""),
                           token.meaning_hints.empty() ? std::string() : token.meaning_hints.front()};
  }
  return AppError::InvalidImport;
}

Result<TokenSuggestion> suggestion_for_token(std::string_view line, std::string_view cue_token,
                                             std::string_view token_id) {
  return suggestion_for_token(line, cue_token, token_id, japanese::dictionary_index());
}

std::optional<std::string> dictionary_meaning_hint(std::string_view word,
                                                   const japanese::DictionaryIndex& dictionary) {
  // With no base form or reading, the keys are the surface and its forms without a final な and
  // without each conjugation ending. The first key that has a best entry wins, even when a later
  // key would have a better one.
  for (const auto& key : dictionary_lookup_keys(word, std::nullopt, std::nullopt))
    if (auto entry = dictionary.best_for_key(key)) return std::move(entry->meaning);
  return std::nullopt;
}

std::optional<std::string> dictionary_meaning_hint(std::string_view word) {
  return dictionary_meaning_hint(word, japanese::dictionary_index());
}

}  // namespace yarno::line_analysis
