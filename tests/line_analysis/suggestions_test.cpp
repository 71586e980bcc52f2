#include <gtest/gtest.h>

#include "line_analysis/suggestions.hpp"
#include "support/jmdict_fixture.hpp"

namespace yarno::line_analysis {
namespace {

using testing::fixture_dictionary;

TEST(TokenSuggestionTest, CardableTokensYieldTheirSuggestion) {
  struct Case {
    std::string line, token_id, expression, reading, meaning;
  };
  const Case cases[] = {
      {"猫が好き", "t0", "猫", "ねこ", "cat"},
      {"猫が好き", "t2", "好き", "すき", "liked; well-liked; favourite"},
      // An inflected word suggests its dictionary form.
      {"何も食べなかった", "t2", "食べる", "たべる", "to eat"},
      {"静かな", "t0", "静か", "しずか", "quiet; silent"},
      // Two senses of one entry are no ambiguity.
      {"行きました", "t0", "行く", "いく", "to go; to move"},
      // The potential form suggests the verb it comes from.
      {"会える", "t0", "会う", "あう", "to meet; to encounter"},
  };
  for (const auto& c : cases) {
    for (std::string cue : {"cue-a", "cue-b"}) {
      auto s = suggestion_for_token(c.line, cue, c.token_id, fixture_dictionary());
      ASSERT_TRUE(s.ok()) << c.line << " " << c.token_id;
      EXPECT_EQ(s->token_id, c.token_id);
      EXPECT_EQ(s->expression, c.expression);
      EXPECT_EQ(s->reading, c.reading);
      EXPECT_EQ(s->meaning, c.meaning);
    }
  }
}

TEST(TokenSuggestionTest, OtherTokensYieldNone) {
  const std::pair<std::string, std::string> cases[] = {
      {"猫が好き", "t1"},        // a particle
      {"猫が好き", "t99"},       // no such token
      {"猫が好き", "T0"},        // ids compare byte for byte
      {"はしを", "t0"},          // 橋 or 箸: two entries, ambiguous
      {"ピカチュウが来た", "t0"},  // unknown, no dictionary match
      {"", "t0"},                // the line fails the check
  };
  for (const auto& [line, id] : cases) {
    auto s = suggestion_for_token(line, "cue", id, fixture_dictionary());
    ASSERT_FALSE(s.ok()) << line << " " << id;
    EXPECT_EQ(s.error(), AppError::InvalidImport);
  }
}

TEST(TokenSuggestionTest, MeaningHints) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"猫", "cat"},
      {"静かな", "quiet; silent"},
      // The first common entry, not the first entry.
      {"かえる", "to return; to come home; to go home"},
      {"稀有", "rare"},
      // Keys come from the word alone: 食べ is not a dictionary word.
      {"食べなかった", std::nullopt},
      {" 猫", std::nullopt},
      {"いぬ", std::nullopt},
  };
  for (const auto& [word, hint] : cases)
    EXPECT_EQ(dictionary_meaning_hint(word, fixture_dictionary()), hint) << word;
}

}  // namespace
}  // namespace yarno::line_analysis
