#pragma once
// Tests over the characters of a UTF-8 text without decoding it into a buffer first.

#include <string_view>

namespace yarno::japanese {

// True when the text is valid UTF-8, non-empty, and `pred` holds for every scalar value.
template <class Pred>
bool all_scalars(std::string_view text, Pred pred) {
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = b0 < 0x80 ? 1 : (b0 & 0xe0) == 0xc0 ? 2 : (b0 & 0xf0) == 0xe0 ? 3
                                       : (b0 & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1f) : length == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xc0) != 0x80) return false;
      c = (c << 6) | (b & 0x3f);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    if (!pred(c)) return false;
    i += length;
  }
  return true;
}

}  // namespace yarno::japanese
