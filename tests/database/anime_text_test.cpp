// Text rules of the anime stores and the comparison form of character names.

#include "database/anime_text.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace yarno::database {
namespace {

// When set, accepted holds the exact output the rule must return, which may differ from the input
// after trimming.
struct RuleCase {
  std::string input;
  std::optional<std::string> accepted;  // none: refused with "invalid import"
};

// Each ASSERT returns from this helper, so the first surprising result ends the remaining cases of
// that rule.
void expect_rule(const std::function<Result<std::string>(std::string_view)>& rule, const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    auto result = rule(c.input);
    if (c.accepted) {
      ASSERT_TRUE(result.ok()) << "refused: [" << c.input << "]";
      EXPECT_EQ(*result, *c.accepted) << c.input;
    } else {
      ASSERT_FALSE(result.ok()) << "accepted: [" << c.input << "]";
      EXPECT_EQ(result.error().text(), "invalid import");
    }
  }
}

// The rule trims spaces but refuses a tab. It accepts up to 16 ASCII digits and refuses 17.
// Leading zeros, a trailing dot, trailing fraction zeros, a bare fraction, signs and full-width
// digits are all refused.
TEST(AnimeTextRules, EpisodeNumbersMustBeCanonical) {
  expect_rule(validated_episode_number, {
      {"0", "0"}, {"12", "12"}, {"12.5", "12.5"}, {"7.5", "7.5"}, {"12.25", "12.25"}, {" 10.5 ", "10.5"},
      {"1234567890123456", "1234567890123456"},
      {"012", {}}, {"12.", {}}, {"12.0", {}}, {"12.50", {}}, {".5", {}}, {"1.2.3", {}}, {"1a", {}}, {"", {}},
      {"   ", {}}, {"12345678901234567", {}}, {"\t7", {}}, {"-1", {}}, {"１２", {}},
  });
}

// Keys are trimmed but never lowercased, so "AniList" is refused. They are 1 to 32 letters, digits
// or underscores.
TEST(AnimeTextRules, ProviderKeysAreTrimmedLowerCaseWords) {
  expect_rule(validated_provider_key, {
      {"anilist", "anilist"}, {" anilist ", "anilist"}, {"my_db2", "my_db2"}, {std::string(32, 'a'), std::string(32, 'a')},
      {"AniList", {}}, {"", {}}, {"  ", {}}, {std::string(33, 'a'), {}}, {"ani-list", {}}, {"ani list", {}},
  });
}

// Ids are kept untrimmed and must be 1 to 128 printable ASCII characters. A newline, DEL and
// full-width digits are refused.
TEST(AnimeTextRules, ProviderIdsArePrintableAsciiKeptAsGiven) {
  expect_rule(validated_provider_id, {
      {"21", "21"}, {" 21", " 21"}, {"~a b!", "~a b!"}, {std::string(128, '9'), std::string(128, '9')},
      {"", {}}, {std::string(129, '9'), {}}, {"21\n", {}}, {"２１", {}}, {"a\x7f", {}},
  });
}

TEST(AnimeTextRules, EpisodeKindsAreExact) {
  expect_rule(validated_episode_kind, {
      {"regular", "regular"}, {"special", "special"}, {"movie", "movie"},
      {"Regular", {}}, {" movie", {}}, {"ova", {}}, {"", {}},
  });
}

// Surrounding whitespace is kept and counts toward the bound. A 32768-byte string is accepted and
// one byte more is refused, as is anything after the first value.
TEST(AnimeTextRules, SnapshotsAreOneJsonValueOfBoundedSize) {
  std::string large = "\"" + std::string(32766, 'x') + "\"";
  ASSERT_EQ(large.size(), 32768u);
  expect_rule(validated_provider_snapshot, {
      {"{}", "{}"}, {"[1, 2]", "[1, 2]"}, {"12", "12"}, {" {\"a\":1} \n", " {\"a\":1} \n"}, {large, large},
      {"1", {}}, {"", {}}, {"{", {}}, {"{} {}", {}}, {"{}x", {}}, {"\"" + std::string(32767, 'x') + "\"", {}},
  });
}

// The 200 limit counts characters, not bytes, since 200 katakana are accepted. Ideographic spaces
// are trimmed. C0 and C1 controls and invalid UTF-8 are refused.
TEST(AnimeTextRules, AnimeTextIsTrimmedBoundedAndFreeOfControls) {
  auto rule200 = [](std::string_view text) { return validated_anime_text(text, 200); };
  std::string kana200;
  for (int i = 0; i < 200; ++i) kana200 += "ア";
  expect_rule(rule200, {
      {"Show", "Show"}, {"Show\t", "Show"}, {" 　Show 　", "Show"}, {kana200, kana200}, {" " + kana200 + " ", kana200},
      {kana200 + "ア", {}}, {"", {}}, {" \t ", {}}, {"Sh\x01ow", {}}, {"Sh\xc2\x85ow", {}}, {"\xff", {}},
  });
}

TEST(AnimeAlias, NormalizedFormsCompareNames) {
  struct Case {
    std::string input;
    std::string form;
  };
  const std::vector<Case> cases = {
      {"  Kaito  Mori! ", "kaito mori"},
      {"A.B.", "a b"},
      {"!!!", ""},
      {"", ""},
      {"ＫＡＩＴＯ：カイト", "kaito カイト"},  // full-width Latin and colon, katakana kept
      {"ﾓﾘ", "モリ"},                          // half-width katakana composes
      {"STRASSE Σ", "strasse σ"},
      {"Mori-san 2nd", "mori san 2nd"},
      {"Ⅻ Rin", "xii rin"},
      {"\t乃木坂46\n", "乃木坂46"},
  };
  // Forms are lowercased, and punctuation becomes single spaces with the ends trimmed. Full-width
  // Latin and half-width katakana are folded, and "Ⅻ" becomes "xii". Input with no letters or
  // digits normalizes to the empty string.
  for (const auto& c : cases) EXPECT_EQ(normalized_anime_alias(c.input), c.form) << c.input;
}

}  // namespace
}  // namespace yarno::database
