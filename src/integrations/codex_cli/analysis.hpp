#pragma once
// What an analysis run sends and accepts: the bounded word and line prompts, the one-field
// output schema, the exec arguments and the reader of the one JSON answer. Pure.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::codex_cli {

enum class ExplanationLanguage { English, Japanese };

struct AiWordExplanation {
  std::string word;
  std::string explanation;
};
// {"word","explanation"}
Json to_json(const AiWordExplanation& explanation);

// A line translated by the CLI: the line as given, the accepted answer.
struct LineTranslation {
  std::string line;
  std::string translation;
};
// {"line","translation","provider":"ai"}
Json to_json(const LineTranslation& translation);

inline constexpr std::size_t kMaxAnswerScalars = 2000;
inline constexpr std::uint32_t kMaxOccurrences = 1000000;
inline constexpr std::size_t kMaxWordBytes = 128;

// The string as JSON with compact escaping; nothing for text that is not valid UTF-8.
std::optional<std::string> compact_json_string(std::string_view text);

// "invalid AI explanation request" for a word or count out of bounds.
Result<std::string> word_explanation_prompt(std::string_view word, std::uint32_t occurrences,
                                            ExplanationLanguage language);
// From the line's cleaned text.
Result<std::string> line_translation_prompt(std::string_view cleaned_line);

// {"additionalProperties":false,"properties":{"<field>":{"maxLength":2000,"type":"string"}},...}
std::string output_schema(std::string_view field);

// "exec", the flags, the fixed overrides, the model, the work folder, the schema and "-".
std::vector<std::string> analysis_arguments(const std::vector<std::string>& fixed_arguments,
                                            const std::filesystem::path& work, const std::filesystem::path& schema);

// The trimmed string of `field` when the whole output is one JSON object holding it as a
// non-blank string of at most 2,000 characters; nothing otherwise.
std::optional<std::string> parse_structured_string_field(std::string_view output, std::string_view field);

}  // namespace yarno::integrations::codex_cli
