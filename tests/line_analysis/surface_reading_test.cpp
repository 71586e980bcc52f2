// The reading of a word as written in the line, which the overlay draws over conjugated words
// (会い → あい, not the lemma's あう).

#include "line_analysis/surface_reading.hpp"

#include <gtest/gtest.h>

#include <map>

#include "integrations/mpv/overlay.hpp"
#include "japanese/dictionary.hpp"
#include "line_analysis/analysis.hpp"

namespace yarno::line_analysis {
namespace {

japanese::MorphToken morph(std::string surface, std::optional<std::string> reading, std::size_t start,
                           std::size_t end) {
  japanese::MorphToken token;
  token.surface = std::move(surface);
  token.reading = std::move(reading);
  token.span_start = start;
  token.span_end = end;
  return token;
}

TEST(SurfaceReadingTest, JoinsThePiecesThatCoverTheSpan) {
  const std::vector<japanese::MorphToken> morphs = {
      morph("乗っ", "のっ", 0, 2), morph("た", "た", 2, 3), morph("ヨ", std::nullopt, 3, 4),
      morph("X", std::nullopt, 4, 5), morph("猫", "ねこ", 6, 7)};
  const struct {
    const char* name;
    std::size_t start, end;
    std::optional<std::string> reading;
  } cases[] = {
      {"one piece", 0, 2, "のっ"},
      {"folded pieces", 0, 3, "のった"},
      {"kana piece without reading", 2, 4, "たよ"},
      {"piece without reading or kana surface", 3, 5, std::nullopt},
      {"span that cuts a piece", 1, 3, std::nullopt},
      {"span over a gap", 4, 7, std::nullopt},
      {"empty span", 2, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(surface_reading(morphs, c.start, c.end), c.reading);
  }
}

TEST(SurfaceReadingTest, ConjugatedWordsReadAsWrittenOnRealLines) {
  if (japanese::dictionary_index().key_count() < 1000) GTEST_SKIP() << "built with the fixture dictionary";
  // Surface of a word in the line → the reading the overlay shows over it.
  const struct {
    const char* line;
    std::map<std::string, std::string> readings;
  } cases[] = {
      {"私たち、きっとまた会えるよね。", {{"会える", "あえる"}}},
      {"明日また会いましょう", {{"明日", "あした"}}},
      {"電車に乗った", {{"電車", "でんしゃ"}, {"乗った", "のった"}}},
      {"見に行きたかったんだけど", {{"見", "み"}}},
      {"君に会いに来た", {{"会い", "あい"}}},
      {"バスに乗ってた", {{"乗ってた", "のってた"}}},  // the verb with its endings is one word
      {"昨日は友達と映画を見た", {{"友達", "ともだち"}, {"見た", "みた"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto breakdown = analyze_line(c.line, "playback", japanese::dictionary_index());
    ASSERT_TRUE(breakdown.ok());
    std::map<std::string, std::string> got;
    for (const auto& token : breakdown->tokens) {
      auto drawn = integrations::mpv::overlay_token(token, SubtitleStudyState::Unknown);
      EXPECT_EQ(drawn.text, token.surface);
      EXPECT_EQ(drawn.span_start, token.span_start);
      if (c.readings.contains(token.surface)) {
        ASSERT_TRUE(drawn.reading.has_value()) << token.surface;
        got[token.surface] = *drawn.reading;
      }
    }
    EXPECT_EQ(got, c.readings);
  }
}

}  // namespace
}  // namespace yarno::line_analysis
