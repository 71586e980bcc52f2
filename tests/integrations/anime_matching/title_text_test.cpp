/*
 * Table tests for the text helpers that normalize titles, build comparison keys, strip release
 * words, read bounded and ordinal numbers, pull a season or part out of a label or title, and
 * canonicalize episode numbers. Each test pairs inputs with expected results and streams the input
 * into the failure message. The season-in-title test runs normalized_title_key first, so its
 * expected bases are in key form.
 */
#include <gtest/gtest.h>

#include "integrations/anime_matching/title_text.hpp"

namespace yarno::integrations::anime_matching {
namespace {

// Input text and the exact string the helper under test must return.
struct TextCase {
  const char* input;
  const char* expected;
};

// The expectations show compatibility folding (Ⅱ to "ii", full-width to ASCII), lower-casing, and
// every run of non-alphanumeric characters becoming one space, with no leading or trailing space;
// "..." therefore gives an empty string.
TEST(TitleTextTest, NormalizeKeepsLettersAndNumbersAsWords) {
  const TextCase cases[] = {
      {"Show_Name.WEB-DL", "show name web dl"},
      {"  [Group]  Show  Title!! ", "group show title"},
      {"\u2161", "ii"},                             // Roman numeral two
      {"5\u00d75", "5x5"},                          // multiplication sign
      {"\uff33\uff28\uff2f\uff37 \uff12", "show 2"},  // full-width letters and digits
      {"\u846c\u9001\u306e\u30d5\u30ea\u30fc\u30ec\u30f3", "\u846c\u9001\u306e\u30d5\u30ea\u30fc\u30ec\u30f3"},
      {"Re:Zero \u2013 Starting", "re zero starting"},
      {"\u00bd Moon", "1 2 moon"},  // NFKC turns ½ into 1⁄2; the fraction slash separates
      {"\u0130stanbul", "i stanbul"},  // İ lower-cases to i and a combining dot, which separates
      {"...", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(normalize_text(c.input), c.expected) << c.input;
}

// Articles are removed as whole words wherever they stand, so "Theater" survives while "The" alone
// leaves an empty key.
TEST(TitleTextTest, TitleKeyDropsArticlesAnywhere) {
  const TextCase cases[] = {
      {"The Show", "show"},
      {"Show, The", "show"},
      {"A Show", "show"},
      {"An Apple of the Eye", "apple of eye"},
      {"The", ""},
      {"Theater", "theater"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(normalized_title_key(c.input), c.expected) << c.input;
}

// Resolution tokens, source and codec words and eight-character checksums are removed, but plain
// numbers stay; "Specials" is kept while "OVA" and "Special" are dropped.
TEST(TitleTextTest, CleanTitleDropsReleaseWordsAndChecksumsButKeepsNumbers) {
  const TextCase cases[] = {
      {"Show Name 1080p ABCD1234", "show name"},
      {"Show_Name.WEB.x265", "show name"},
      {"12 Monkeys", "12 monkeys"},
      {"22/7", "22 7"},
      {"3-gatsu no Lion", "3 gatsu no lion"},
      {"86", "86"},
      {"Show 12345678", "show"},  // eight digits count as a checksum
      {"Show 1234567", "show 1234567"},
      {"Show OVA Special", "show"},
      {"Show Specials", "show specials"},
      {"1080p", ""},
      {"01 02", "01 02"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(clean_title(c.input), c.expected) << c.input;
}

// A title is weak when nothing remains after the article-dropping key or only numbers remain; "ii"
// counts as text, not a number.
TEST(TitleTextTest, WeakTitlesAreEmptyOrNumbersOnly) {
  EXPECT_TRUE(title_is_weak(""));
  EXPECT_TRUE(title_is_weak("The"));
  EXPECT_TRUE(title_is_weak("86"));
  EXPECT_TRUE(title_is_weak("01 02"));
  EXPECT_FALSE(title_is_weak("86 eighty six"));
  EXPECT_FALSE(title_is_weak("ii"));
}

// parse_bounded_u16 accepts plain decimal digits from 1 to 65535, with leading zeros and
// surrounding spaces; a sign, zero or overflow yields nothing. parse_ordinal also takes an ordinal
// suffix, even a mismatched one like "2th", and Roman numerals up to "v".
TEST(TitleTextTest, NumberReaders) {
  struct NumberCase {
    const char* input;
    std::optional<std::uint16_t> bounded;
    std::optional<std::uint16_t> ordinal;
  };
  const NumberCase cases[] = {
      {" 7 ", 7, 7},          {"65535", 65535, 65535}, {"0", {}, {}},     {"65536", {}, {}},
      {"+7", {}, {}},         {"123456", {}, {}},      {"007", 7, 7},     {"2nd", {}, 2},
      {"2th", {}, 2},         {"1st", {}, 1},          {"ii", {}, 2},     {"v", {}, 5},
      {"vi", {}, {}},         {"th", {}, {}},          {"iiird", {}, 3},  {"", {}, {}},
  };
  // Both readers run on every input, so each row also documents where the two differ.
  for (const NumberCase& c : cases) {
    EXPECT_EQ(parse_bounded_u16(c.input), c.bounded) << c.input;
    EXPECT_EQ(parse_ordinal(c.input), c.ordinal) << c.input;
  }
}

// A season needs the word "Season" with a number before or after it, in any case and with "_" as a
// separator; "Seasons", a bare "Season" and "Season 0" give none. A part is read only from a
// number after "Part", so "2nd Part" gives none.
TEST(TitleTextTest, SeasonAndPartLabels) {
  struct LabelCase {
    const char* label;
    std::optional<std::uint16_t> season;
    std::optional<std::uint16_t> part;
  };
  const LabelCase cases[] = {
      {"Season 2", 2, {}},
      {"2nd Season", 2, {}},
      {"Season II", 2, {}},
      {"Show Season 3 Part 2", 3, 2},
      {"Part II", {}, 2},
      {"2nd Part", {}, {}},
      {"Seasons", {}, {}},
      {"Season", {}, {}},
      {"Season 0", {}, {}},
      {"SEASON_4", 4, {}},
      {"Show", {}, {}},
  };
  for (const LabelCase& c : cases) {
    EXPECT_EQ(season_from_label(c.label), c.season) << c.label;
    EXPECT_EQ(part_from_label(c.label), c.part) << c.label;
  }
}

// The base keeps a number that belongs to the title ("Mob Psycho 100", "Steins;Gate 0"), while a
// trailing Roman numeral, bare number, "Nth Season", "Part N" or 第N期 is split off.
TEST(TitleTextTest, SeasonNamedInACandidateTitle) {
  struct Case {
    const char* title;
    const char* base;
    std::optional<std::uint16_t> season;
    std::optional<std::uint16_t> part;
  };
  const Case cases[] = {
      {"Sousou no Frieren 2nd Season", "sousou no frieren", 2, {}},
      {"Attack on Titan Season 3 Part 2", "attack on titan", 3, 2},
      {"Mob Psycho 100 II", "mob psycho 100", 2, {}},
      {"Mob Psycho 100", "mob psycho 100", {}, {}},
      {"Boku no Hero Academia 2", "boku no hero academia", 2, {}},
      {"【推しの子】第2期", "推しの子", 2, {}},
      {"Re:Zero kara Hajimeru Isekai Seikatsu 2nd Season Part 2", "re zero kara hajimeru isekai seikatsu", 2, 2},
      {"SPY×FAMILY Part 2", "spyxfamily", {}, 2},
      {"86 Eighty Six Part 2", "86 eighty six", {}, 2},
      {"22/7", "22 7", {}, {}},
      {"Steins;Gate 0", "steins gate 0", {}, {}},
      {"Kaguya-sama wa Kokurasetai? Ultra Romantic", "kaguya sama wa kokurasetai ultra romantic", {}, {}},
  };
  for (const Case& c : cases) {
    // The key is built first, so bases arrive lower-cased and folded, e.g. "spyxfamily" from
    // "SPY×FAMILY".
    TitleSeason split = season_in_title(normalized_title_key(c.title));
    EXPECT_EQ(split.base, c.base) << c.title;
    EXPECT_EQ(split.season, c.season) << c.title;
    EXPECT_EQ(split.part, c.part) << c.title;
  }
}

// Leading zeros and a version suffix in either case are dropped, and a decimal part is kept. Zero,
// values below one, a trailing zero after the point, several points and stray letters are refused.
// A 16-character zero-padded "1" is accepted while a 17-digit value is not.
TEST(TitleTextTest, CanonicalEpisodeValue) {
  struct EpisodeCase {
    const char* input;
    std::optional<std::string> expected;
  };
  const EpisodeCase cases[] = {
      {"01", "1"},        {"05v2", "5"},    {"05V2", "5"},       {"007.25", "7.25"},  {"12.5v2", "12.5"},
      {" 12 ", "12"},     {"12.50", {}},    {"0", {}},           {"0.5", {}},         {"1.2.3", {}},
      {".5", {}},         {"v2", {}},       {"12.", {}},         {"1a", {}},          {"", {}},
      {"0000000000000001", "1"},            {"12345678901234567", {}},
  };
  for (const EpisodeCase& c : cases) EXPECT_EQ(canonical_episode_value(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace yarno::integrations::anime_matching
