/*
 * Validates and normalises one subtitle line by dropping invisible formatting characters and
 * trimming, and recognises text made only of whitespace or invisible characters.
 */
#include "japanese/subtitle_text.hpp"

#include "core/text.hpp"
#include "japanese/scalars.hpp"

namespace yarno::japanese {

bool is_invisible_character(char32_t c) {
  return (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || c == 0x2060 ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

Result<SubtitleText> SubtitleText::parse(std::string_view text) {
  if (text.empty()) return AppError::InvalidImport;
  auto scalars = text::decode_utf8(text);
  // The limit counts the raw text's scalars, invisible ones included.
  if (!scalars || scalars->size() > kMaxSubtitleLineScalars) return AppError::InvalidImport;
  std::string visible;
  visible.reserve(text.size());
  for (char32_t c : *scalars) {
    if (c == 0) return AppError::InvalidImport;
    if (!is_invisible_character(c)) text::append_utf8(visible, c);
  }
  std::string normalized = text::trimmed(visible);
  // A line holding only a zero-width space and a space strips to nothing and is refused here.
  if (normalized.empty()) return AppError::InvalidImport;
  return SubtitleText{std::string(text), std::move(normalized)};
}

bool is_invisible_separator(std::string_view text) {
  // all_scalars returns false on empty or malformed input, so neither counts as a separator.
  return all_scalars(text, [](char32_t c) {
    return text::is_white_space(c) || is_invisible_character(c);
  });
}

}  // namespace yarno::japanese
