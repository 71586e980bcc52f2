#pragma once

#include <string>
#include <string_view>

namespace yarno::japanese {

// Replaces each katakana U+30A1..U+30F6 with its hiragana (0x60 lower); everything else,
// the prolonged sound mark ー and ヷ..ヺ included, is copied unchanged.
std::string katakana_to_hiragana(std::string_view text);

}  // namespace yarno::japanese
