/*
 * Tests import_anki_tsv, which turns Anki text exports into notes of three texts each.
 * Table-driven cases check line endings, trimming, comment and blank lines, field validation, Anki
 * export headers, quoting and byte-order marks. Separate tests bound column length, total content
 * size and note count.
 */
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
  // Columns past the third are dropped. CRLF, a lone CR inside a field, and a missing final
  // newline are all handled. Spaces, including the ideographic space, are trimmed. A line is a
  // comment only when # is its first byte. Control bytes and entity text are kept, but a short
  // line, a blank column, markup, or invalid or truncated UTF-8 refuses the whole input.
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
    // A refusal fails the whole import, not only the offending line.
    if (!c.notes) {
      EXPECT_FALSE(notes.ok()) << c.content;
      continue;
    }
    ASSERT_TRUE(notes.ok()) << c.content;
    EXPECT_EQ(*notes, *c.notes) << c.content;
  }
}

// Text exports as Anki writes them: header lines, quoted fields, a byte-order mark.
TEST(AnkiTsvReader, ReadsAnkiExportHeadersAndQuoting) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<Notes> notes;  // none: refused
  };
  const AnkiTsvNote cat{"猫", "ねこ", "cat"};
  // Note type, deck, tags and guid columns are skipped, and #columns can reorder fields by name.
  // Comma separators and quoted fields may hold the separator, doubled quotes and newlines. A
  // byte-order mark is skipped. With html:true, tags and furigana brackets are stripped and
  // entities decoded. An unknown separator is refused, and header lines after the first note are
  // comments.
  const Case cases[] = {
      {"note type and deck columns are not note texts",
       "#separator:tab\n#html:false\n#notetype column:1\n#deck column:2\n"
       "Japanese (recognition)\tJapanese::Core\t猫\tねこ\tcat\n",
       Notes{cat}},
      {"a row without its trailing tags column",
       "#separator:tab\n#html:false\n#tags column:4\n猫\tねこ\tcat\tanimal\n犬\tいぬ\tdog\n",
       Notes{cat, {"犬", "いぬ", "dog"}}},
      {"a guid column first",
       "#separator:tab\n#guid column:1\nf|Xa8b\t猫\tねこ\tcat\n", Notes{cat}},
      {"named columns in another order",
       "#separator:tab\n#columns:Meaning\tExpression\tReading\n cat\t猫\tねこ\n", Notes{cat}},
      {"comma separated with quotes",
       "#separator:comma\n\"猫\",\"ねこ\",\"cat, the animal\"\n",
       Notes{{"猫", "ねこ", "cat, the animal"}}},
      {"a quoted field holding the separator and doubled quotes",
       "\"言う\t云う\"\tいう\t\"to say \"\"hi\"\"\"\n", Notes{{"言う\t云う", "いう", "to say \"hi\""}}},
      {"a quoted field over two lines",
       "猫\tねこ\t\"cat\nfeline\"\n犬\tいぬ\tdog\n", Notes{{"猫", "ねこ", "cat\nfeline"}, {"犬", "いぬ", "dog"}}},
      {"a byte-order mark before the headers", "\xEF\xBB\xBF#separator:tab\n猫\tねこ\tcat\n", Notes{cat}},
      {"a byte-order mark before the data", "\xEF\xBB\xBF猫\tねこ\tcat\n", Notes{cat}},
      {"html fields are cleaned",
       "#separator:tab\n#html:true\n<b>猫</b>\tね<i>こ</i>\tcat&nbsp;&amp; dog<br>\n",
       Notes{{"猫", "ねこ", "cat & dog"}}},
      {"furigana in an html export", "#html:true\n漢字[かんじ]\tかんじ\tkanji\n", Notes{{"漢字", "かんじ", "kanji"}}},
      {"an unknown separator", "#separator:wave\n猫\tねこ\tcat\n", std::nullopt},
      {"headers after the first note are comments", "猫\tねこ\tcat\n#separator:comma\n犬\tいぬ\tdog\n",
       Notes{cat, {"犬", "いぬ", "dog"}}},
  };
  for (const auto& c : cases) {
    auto notes = import_anki_tsv(c.content);
    if (!c.notes) {
      EXPECT_FALSE(notes.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(notes.ok()) << c.name;
    EXPECT_EQ(*notes, *c.notes) << c.name;
  }
}

// 512 copies of 猫 take 1536 bytes, so the limit counts characters, not bytes. It applies after
// trimming, as the accepted padded case shows, and it applies to every column, as the refused
// first and third columns show.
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
  // Comment and blank lines between notes do not count toward kMaxTsvNotes. Exactly the limit is
  // accepted, and one more note is refused.
  for (std::size_t i = 0; i < kMaxTsvNotes; ++i) content += "猫\tねこ\tcat\n# comment\n\n";
  auto notes = import_anki_tsv(content);
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(notes->size(), kMaxTsvNotes);
  EXPECT_FALSE(import_anki_tsv(content + "犬\tいぬ\tdog").ok());
}

}  // namespace
}  // namespace yarno::integrations::anki
