/*
 * Validates the text of own cards and picks the review order of a new card. Every text goes
 * through one trim-and-bound helper. The optional context sentence and the context translation
 * share a second helper, which adds the blank-to-none rule and the control-character check.
 */
#include "database/native_card_fields.hpp"

#include <limits>

#include "core/text.hpp"

namespace yarno::database {

namespace {

constexpr std::size_t kMaxPromptChars = 256;
constexpr std::size_t kMaxReadingChars = 128;
constexpr std::size_t kMaxAnswerChars = 256;
constexpr std::size_t kMaxContextChars = 2000;

// Trims first, so the limits apply to the trimmed text, and counts Unicode scalars rather than
// bytes: '  ab ' becomes 'ab', which is two scalars.
Result<std::string> bounded(std::string_view value, std::size_t max_chars, bool required) {
  std::string trimmed = text::trimmed(value);
  if (!text::is_valid_utf8(trimmed)) return AppError::InvalidImport;
  if (required && trimmed.empty()) return AppError::InvalidImport;
  if (text::scalar_count(trimmed) > max_chars) return AppError::InvalidImport;
  return trimmed;
}

Result<std::optional<std::string>> optional_context(const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>();
  YARNO_TRY_ASSIGN(std::string trimmed, bounded(*value, kMaxContextChars, false));
  // A context of only spaces trims to empty and becomes none instead of an error.
  if (trimmed.empty()) return std::optional<std::string>();
  if (text::has_control(trimmed)) return AppError::InvalidImport;
  return std::optional<std::string>(std::move(trimmed));
}

}  // namespace

Result<NativeCardFields> validated_native_card_fields(std::string_view prompt, std::string_view reading,
                                                      std::string_view answer,
                                                      const std::optional<std::string>& context_sentence) {
  NativeCardFields fields;
  YARNO_TRY_ASSIGN(fields.prompt, bounded(prompt, kMaxPromptChars, true));
  YARNO_TRY_ASSIGN(fields.reading, bounded(reading, kMaxReadingChars, false));
  YARNO_TRY_ASSIGN(fields.answer, bounded(answer, kMaxAnswerChars, true));
  YARNO_TRY_ASSIGN(fields.context_sentence, optional_context(context_sentence));
  return fields;
}

Result<std::optional<std::string>> validated_native_context_translation(const std::optional<std::string>& translation) {
  return optional_context(translation);
}

Result<std::int64_t> next_native_review_order(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query,
                   connection.prepare("SELECT max(review_order) FROM native_cards WHERE language_code='ja'"));
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(std::optional<std::int64_t> largest, query.column_optional_int(0));
  // max() over no rows is NULL, so the first card of 'ja' gets order 1.
  if (!largest) return std::int64_t{1};
  // Refuses instead of overflowing: a largest order at the 64-bit maximum has no successor.
  if (*largest == std::numeric_limits<std::int64_t>::max()) return AppError::InvalidImport;
  return *largest + 1;
}

}  // namespace yarno::database
