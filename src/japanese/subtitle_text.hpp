#pragma once
// The one gate every subtitle line passes before it is analysed or translated: the line is
// bounded, NUL is refused, and a normalised form drops invisible formatting characters and
// surrounding whitespace.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::japanese {

inline constexpr std::size_t kMaxSubtitleLineScalars = 500;

// Zero-width and directional formatting characters, the word joiner and the BOM.
bool is_invisible_character(char32_t c);

struct SubtitleText {
  std::string raw;
  // Never empty.
  std::string normalized;

  // Refuses (InvalidImport) an empty line, one over 500 scalar values (counted on the raw
  // text), one with U+0000 or malformed UTF-8, and one that is empty once invisible
  // characters are removed and whitespace is trimmed.
  static Result<SubtitleText> parse(std::string_view text);
};

// True when the text is non-empty and every character is whitespace or invisible.
bool is_invisible_separator(std::string_view text);

}  // namespace yarno::japanese
