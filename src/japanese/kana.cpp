#include "japanese/kana.hpp"

namespace yarno::japanese {

std::string katakana_to_hiragana(std::string_view text) {
  // U+30A1..U+30F6 are E3 82 A1..E3 83 B6 in UTF-8; their hiragana lie 0x60 lower, which
  // for three-byte sequences is a fixed change of the last two bytes.
  std::string out(text);
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    auto b0 = static_cast<unsigned char>(out[i]);
    if (b0 != 0xe3) continue;
    auto b1 = static_cast<unsigned char>(out[i + 1]);
    auto b2 = static_cast<unsigned char>(out[i + 2]);
    char32_t c = 0x3000 | ((b1 & 0x3f) << 6) | (b2 & 0x3f);
    if (c >= 0x30a1 && c <= 0x30f6) {
      char32_t h = c - 0x60;
      out[i + 1] = static_cast<char>(0x80 | ((h >> 6) & 0x3f));
      out[i + 2] = static_cast<char>(0x80 | (h & 0x3f));
    }
    i += 2;
  }
  return out;
}

}  // namespace yarno::japanese
