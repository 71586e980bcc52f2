#include <gtest/gtest.h>

#include "line_analysis/grammar.hpp"

namespace yarno::line_analysis {
namespace {

int row_of(std::string_view word) {
  const GrammarSuffix* row = grammar_suffix_for_word(word);
  return row ? static_cast<int>(row - GRAMMAR_SUFFIXES.data()) + 1 : 0;
}

TEST(GrammarSuffixTest, FirstMatchingRowInTableOrder) {
  const std::pair<std::string, int> cases[] = {
      {"食べられなかった", 1}, {"書かれなかった", 2}, {"来なかった", 3}, {"見ている", 4},
      {"行きました", 5},       {"行かない", 6},       {"してる", 7},     {"食べたい", 8},
      {"行きます", 9},         {"行った", 11},        {"た", 11},        {"ない", 6},
      {"学生です", 0},         {"です", 0},           {"", 0},           {"猫", 0},
  };
  for (const auto& [word, row] : cases) EXPECT_EQ(row_of(word), row) << word;
  EXPECT_EQ(grammar_suffix_for_word("行きました")->label, "polite past");
  EXPECT_EQ(grammar_suffix_for_word("行きます")->label, "polite");
  EXPECT_EQ(grammar_suffix_for_word("た")->label, "past");
  EXPECT_FALSE(grammar_suffix_for_word("た")->note_title);
  EXPECT_EQ(grammar_suffix_for_word("ない")->note_title, "Negative");
  EXPECT_FALSE(grammar_suffix_for_word("食べたい")->note_title);
  ASSERT_TRUE(grammar_suffix_exactly("です"));
  EXPECT_FALSE(grammar_suffix_exactly("です")->folds);
  EXPECT_FALSE(grammar_suffix_exactly("です")->label);
  EXPECT_FALSE(grammar_suffix_exactly("なかっ"));
}

TEST(GrammarSuffixTest, InflectionsPickTheFirstRowThatCoversThem) {
  struct Case {
    std::string name;
    unsigned inflections;
    int row;
  };
  const Case cases[] = {
      {"食べられなかった", kPassive | kNegative | kPast, 1},
      {"来なかった", kNegative | kPast, 3},
      {"行きませんでした", kPolite | kNegative | kPast, 3},
      {"見ていなかった", kProgressive | kNegative | kPast, 3},
      {"待っていました", kProgressive | kPolite | kPast, 4},
      {"読んでいる", kProgressive, 4},
      {"行きました", kPolite | kPast, 5},
      {"行かない", kNegative, 6},
      {"行きません", kPolite | kNegative, 6},
      {"降ってた", kCasualProgressive | kPast, 7},
      {"行きたかった", kWant | kPast, 8},
      {"行きます", kPolite, 9},
      {"読んだ", kPast, 11},
      {"書かれた", kPassive | kPast, 11},
      {"書かれる", kPassive, 0},
      {"行く", 0, 0},
  };
  for (const auto& c : cases) {
    const GrammarSuffix* row = grammar_suffix_for_inflections(c.inflections);
    EXPECT_EQ(row ? static_cast<int>(row - GRAMMAR_SUFFIXES.data()) + 1 : 0, c.row) << c.name;
  }
}

TEST(GrammarSuffixTest, ParticleNotes) {
  const std::pair<std::string, std::string> notes[] = {
      {"は", "Topic marker"}, {"が", "Subject marker"}, {"を", "Object marker"},
      {"に", "Direction or time marker"}, {"で", "Place or means marker"}, {"の", "Noun linker"},
      {"も", "Also marker"}, {"か", "Question marker"},
  };
  for (const auto& [particle, title] : notes) {
    auto note = particle_note(particle);
    ASSERT_TRUE(note) << particle;
    EXPECT_EQ(note->title, title);
    EXPECT_TRUE(note->note.starts_with(particle)) << particle;
  }
  for (std::string none : {"へ", "と", "や", "ね", "よ", "けど", ""})
    EXPECT_FALSE(particle_note(none)) << none;
}

}  // namespace
}  // namespace yarno::line_analysis
