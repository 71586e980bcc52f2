#include "integrations/anki/tsv.hpp"

#include <gtest/gtest.h>

namespace yarno::integrations::anki {
namespace {

using Notes = std::vector<AnkiTsvNote>;

TEST(AnkiTsvReader, ReadsLines) {
  struct Case {
    std::string content;
    std::optional<Notes> notes;  // none: refused
  };
  const AnkiTsvNote cat{"猫", "ねこ", "cat"};
  const Case cases[] = {
      {"猫\tねこ\tcat", Notes{cat}},
      {"猫\tねこ\tcat\textra\n", Notes{cat}},
      {"猫\tねこ\tcat\r\n犬\tいぬ\tdog\n", Notes{cat, {"犬", "いぬ", "dog"}}},
      {"猫\tねこ\tcat\n犬\tいぬ\tdog", Notes{cat, {"犬", "いぬ", "dog"}}},
      {" 猫 \t ねこ\u3000\tcat  ", Notes{cat}},
      {"# note\n   \n\n猫\tねこ\tcat\n", Notes{cat}},
      {" # note\ta\tb\n", Notes{{"# note", "a", "b"}}},
      {"# only\n\n \t \n", Notes{}},
      {"", Notes{}},
      {"猫\tねこ\tcat\n猫\tねこ\n", std::nullopt},
      {"猫\t\tcat", std::nullopt},
      {"猫\t \tcat", std::nullopt},
      {"<b>cat</b>\tねこ\tcat", std::nullopt},
      {"猫\tねこ\tcat>", std::nullopt},
      {"&lt;cat&gt;\tねこ\tcat", Notes{{"&lt;cat&gt;", "ねこ", "cat"}}},
      {"猫\tね\rこ\tcat\r", Notes{{"猫", "ね\rこ", "cat"}}},
      {"a\x01\tb\tc", Notes{{"a\x01", "b", "c"}}},
      {"\xff\tb\tc", std::nullopt},
      {"a\tb\tc\n\xe3\x81", std::nullopt},
  };
  for (const auto& c : cases) {
    auto notes = import_anki_tsv(c.content);
    if (!c.notes) {
      EXPECT_FALSE(notes.ok()) << c.content;
      continue;
    }
    ASSERT_TRUE(notes.ok()) << c.content;
    EXPECT_EQ(*notes, *c.notes) << c.content;
  }
}

TEST(AnkiTsvReader, LimitsColumnLengthInCharacters) {
  std::string longest;
  for (int i = 0; i < 512; ++i) longest += "猫";
  EXPECT_TRUE(import_anki_tsv("  " + longest + "  \tb\tc").ok());
  EXPECT_FALSE(import_anki_tsv(longest + "x\tb\tc").ok());
  EXPECT_FALSE(import_anki_tsv("a\tb\t" + longest + "x").ok());
}

TEST(AnkiTsvReader, LimitsContentSize) {
  std::string line = "a\tb\tc\n";
  // One note, then a comment line that fills the content to the limit.
  std::string content = line + "#" + std::string(kMaxTsvBytes - line.size() - 1, 'x');
  ASSERT_EQ(content.size(), kMaxTsvBytes);
  auto notes = import_anki_tsv(content);
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(notes->size(), 1u);
  EXPECT_FALSE(import_anki_tsv(content + "x").ok());
}

TEST(AnkiTsvReader, LimitsNoteCount) {
  std::string content;
  for (std::size_t i = 0; i < kMaxTsvNotes; ++i) content += "猫\tねこ\tcat\n# comment\n\n";
  auto notes = import_anki_tsv(content);
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(notes->size(), kMaxTsvNotes);
  EXPECT_FALSE(import_anki_tsv(content + "犬\tいぬ\tdog").ok());
}

}  // namespace
}  // namespace yarno::integrations::anki
