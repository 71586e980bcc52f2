// Ranking an episode's words with the real analyser: inflections fall together under their
// dictionary form, particles and auxiliaries never count, letter case folds, ties order by
// bytes, over-long cues are skipped, and the distinct-word limit holds at its edge.

#include <gtest/gtest.h>

#include "database/episode_word_ranking.hpp"

namespace yarno::database {

// gtest finds this overload by argument-dependent lookup in the type's namespace and uses it to
// print failed comparisons as {raw, normalized, occurrences}.
void PrintTo(const RankedEpisodeWord& word, std::ostream* out) {
  *out << "{" << word.raw << ", " << word.normalized << ", " << word.occurrences << "}";
}

namespace {

std::vector<SubtitleCuePresentation> cues_of(const std::vector<std::string>& lines) {
  std::vector<SubtitleCuePresentation> cues;
  // Cue i runs from i*2000+1000 to i*2000+2000 ms, so cue 0 is 1000-2000 and cue 1 is 3000-4000,
  // and no two cues overlap.
  for (std::size_t i = 0; i < lines.size(); ++i) cues.push_back({lines[i], i * 2000 + 1000, i * 2000 + 2000});
  return cues;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Distinct words of lower-case ASCII letters, 80 to a line of 480 characters.
std::vector<std::string> lines_of_distinct_words(std::size_t count) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t n = 0; n < count; ++n) {
    std::string word = "w";
    // Four base-26 letters are written lowest digit first: n=0 gives "waaaa", n=1 "wbaaa", n=26
    // "wabaa", so every n below 456976 gives its own word.
    for (std::size_t k = n, digits = 0; digits < 4; ++digits, k /= 26) word += static_cast<char>('a' + k % 26);
    line += (line.empty() ? "" : " ") + word;
    if ((n + 1) % 80 == 0) {
      lines.push_back(line);
      line.clear();
    }
  }
  // The last line keeps a partial group, so counts not divisible by 80 still produce every word.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// In the length case each 猫、 pair is two characters, so 250 of them make exactly 500 characters,
// which is 1500 bytes in UTF-8; the cut-off therefore counts characters, and 250 猫 are counted
// while the 501 犬 add nothing.
TEST(EpisodeWordRankingTest, RanksDictionaryFormsByFrequency) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<RankedEpisodeWord> expected;
  } cases[] = {
      {"no cues", {}, {}},
      {"inflections count under their dictionary form, raw is the first surface",
       {"もう食べた？", "明日も食べる"},
       {{"食べた", "食べる", 2}, {"もう", "もう", 1}, {"明日", "明日", 1}}},
      {"every occurrence counts, also twice in one line; particles never", {"猫も猫の"}, {{"猫", "猫", 2}}},
      {"auxiliaries never count", {"学生です"}, {{"学生", "学生", 1}}},
      {"Latin letters fold to lower case, full-width too", {"Okay、OKAY!", "ＡＢＣ ａｂｃ"},
       {{"Okay", "okay", 2}, {"ＡＢＣ", "ａｂｃ", 2}}},
      {"equal counts in byte order: ASCII before Japanese", {"猫 beta alpha"},
       {{"alpha", "alpha", 1}, {"beta", "beta", 1}, {"猫", "猫", 1}}},
      {"a cue of 501 characters adds nothing, 500 is analysed",
       {repeated("犬", 501), repeated("猫、", 250)},
       {{"猫", "猫", 250}}},
  };
  for (const auto& c : cases) {
    auto cues = cues_of(c.lines);
    auto ranked = rank_episode_words(cues);
    ASSERT_TRUE(ranked.ok()) << c.name << ": " << ranked.error().text();
    EXPECT_EQ(*ranked, c.expected) << c.name;
  }
}

TEST(EpisodeWordRankingTest, TenThousandDistinctWordsFitAndOneMoreFails) {
  auto lines = lines_of_distinct_words(10'000);
  // 10,000 words fill 125 lines of 80; the extra cue lifts waaaa and wbaaa to 2 each, which puts
  // them ahead of every other word that has a count of 1.
  lines.push_back("waaaa wbaaa");  // repeats after the limit only raise counts
  auto cues = cues_of(lines);
  auto ranked = rank_episode_words(cues);
  ASSERT_TRUE(ranked.ok()) << ranked.error().text();
  ASSERT_EQ(ranked->size(), 10'000u);
  EXPECT_EQ(ranked->at(0), (RankedEpisodeWord{"waaaa", "waaaa", 2}));
  EXPECT_EQ(ranked->at(1), (RankedEpisodeWord{"wbaaa", "wbaaa", 2}));

  // wzzzz has every digit at 25, so it is n = 456975, far above any word generated so far, and it
  // is a ten-thousand-and-first distinct word.
  lines.push_back("wzzzz");
  cues = cues_of(lines);
  auto over = rank_episode_words(cues);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), AppError::InvalidImport);
}

TEST(EpisodeWordRankingTest, AnAnalysisFailureFailsTheWholeRanking) {
  // The first cue analyses on its own, but the failing second cue turns the whole call into
  // InvalidImport instead of a partial list.
  auto cues = cues_of({"猫が好き", "\u200b\u200b"});  // nothing left after the invisible separators
  auto ranked = rank_episode_words(cues);
  ASSERT_FALSE(ranked.ok());
  EXPECT_EQ(ranked.error(), AppError::InvalidImport);
}

TEST(EpisodeWordRankingTest, CueContainsOnlyContentWordsInTheirExactNormalisedForm) {
  struct Case {
    const char* cue;
    const char* word;
    bool expected;
  } cases[] = {
      {"もう食べた？", "食べる", true},
      {"もう食べた？", "食べた", false},
      {"猫が好き", "が", false},
      {"Okay、行こう", "okay", true},
      {"Okay、行こう", "Okay", false},
  };
  for (const auto& c : cases) {
    auto found = cue_contains_normalized_word(c.cue, c.word);
    ASSERT_TRUE(found.ok()) << c.cue;
    EXPECT_EQ(*found, c.expected) << c.cue << " / " << c.word;
  }
  // An empty cue is an error, not a false result.
  EXPECT_FALSE(cue_contains_normalized_word("", "猫").ok());
}

}  // namespace
}  // namespace yarno::database
