#pragma once
// What card the analysis proposes for one word of a line, and one short meaning for a word.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "japanese/dictionary.hpp"

namespace yarno::line_analysis {

struct TokenSuggestion {
  std::string token_id;
  // The lemma, or the surface when there is none.
  std::string expression;
  // Empty when the token has no reading.
  std::string reading;
  // The first meaning hint, or empty.
  std::string meaning;
};

// Analyses the line again and returns the suggestion for the token with this id;
// InvalidImport when there is no such token or it is not cardable.
Result<TokenSuggestion> suggestion_for_token(std::string_view line, std::string_view cue_token,
                                             std::string_view token_id);
Result<TokenSuggestion> suggestion_for_token(std::string_view line, std::string_view cue_token,
                                             std::string_view token_id,
                                             const japanese::DictionaryIndex& dictionary);

// The meaning of the best entry of the first dictionary key of the word (unchanged: not
// trimmed, converted or analysed); none when no key is known.
std::optional<std::string> dictionary_meaning_hint(std::string_view word);
std::optional<std::string> dictionary_meaning_hint(std::string_view word,
                                                   const japanese::DictionaryIndex& dictionary);

}  // namespace yarno::line_analysis
