/*
 * Tests SubtitleText::parse, which keeps the raw line and derives a normalised one or refuses the
 * line with InvalidImport. Also tests is_invisible_separator on strings of whitespace and
 * invisible format characters.
 */
#include <gtest/gtest.h>

#include "japanese/subtitle_text.hpp"

namespace yarno::japanese {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SubtitleTextTest, AcceptedLinesKeepRawAndNormalise) {
  struct Case {
    std::string line;
    std::string normalized;
  };
  // Whitespace, including ideographic spaces, is trimmed only at the ends. Invisible format
  // characters go everywhere, while inner spaces, tabs and newlines stay.
  const Case cases[] = {
      {"  猫  ", "猫"},
      {"猫\u200bが好き", "猫が好き"},
      {"\ufeff「猫」\u200e", "「猫」"},
      {"\u3000猫と 犬\u3000", "猫と 犬"},
      {"\t猫\tが\n好き\r\n", "猫\tが\n好き"},
      {"\u2066ＡＢＣ\u2069 abc", "ＡＢＣ abc"},
      {repeat("あ", 500), repeat("あ", 500)},
      {repeat("\u200b", 499) + "x", "x"},
  };
  for (const auto& c : cases) {
    auto parsed = SubtitleText::parse(c.line);
    ASSERT_TRUE(parsed.ok()) << c.line;
    EXPECT_EQ(parsed->raw, c.line);
    EXPECT_EQ(parsed->normalized, c.normalized) << c.line;
  }
}

TEST(SubtitleTextTest, RefusedLinesAreInvalidImport) {
  // The 500 limit counts raw characters, invisible ones included: 499 of them plus x passes, but
  // 500 plus x fails. NUL bytes and malformed UTF-8 are refused.
  const std::string cases[] = {
      "",
      " ",
      "\u200b  \u200b",
      "\u3000\ufeff\u2060",
      repeat("あ", 501),
      repeat("\u200b", 500) + "x",
      std::string("猫\0が", 7),
      std::string("\0", 1),
      "\xff\xfe",
      "猫\xe3\x81",
  };
  for (const auto& line : cases) {
    auto parsed = SubtitleText::parse(line);
    ASSERT_FALSE(parsed.ok()) << line;
    EXPECT_EQ(parsed.error(), AppError::InvalidImport);
  }
}

TEST(SubtitleTextTest, InvisibleSeparators) {
  struct Case {
    std::string text;
    bool invisible;
  };
  const Case cases[] = {
      {"\u3000", true},  {"\ufeff", true},  {" \u200b  \u200d", true}, {"\u202a\u202e\u2069", true},
      {"\t\n", true},    {"", false},        {"a", false},              {" a ", false},
      {"\u200b猫", false}, {"\u2061", false},
  };
  // An empty string is not a separator, nor is any string with a visible character.
  for (const auto& c : cases) EXPECT_EQ(is_invisible_separator(c.text), c.invisible) << c.text;
}

}  // namespace
}  // namespace yarno::japanese
