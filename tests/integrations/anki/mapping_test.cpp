/*
 * Tests how Anki note fields become a card: automatic mapping by field-name candidates,
 * user-chosen mappings, validation of those mappings against a package's field names, the summary
 * shown before import, and the preview deck name. Most cases go through map_ok. It calls
 * mapped_card at position 7 and expects exactly one of a card or a skip reason. Table-driven cases
 * stream the first field name or a label into each failure message, so a failing row can be found.
 */
#include "integrations/anki/mapping.hpp"

#include <gtest/gtest.h>

namespace yarno::integrations::anki {
namespace {

using Names = std::vector<std::string>;
using Texts = std::vector<std::string_view>;

// Gives the card, or nullopt when the note was skipped. A failed status is itself a test failure,
// so use this only where the note must read. The EXPECT_NE flags a result holding both a card and
// a skip reason, or neither.
std::optional<AnkiPackageCard> map_ok(const Names& names, const Texts& texts,
                                      const std::optional<AnkiPackageMapping>& mapping = std::nullopt) {
  // Position 7 is arbitrary. The cases check that it comes back unchanged in card->position.
  auto note = mapped_card(names, texts, 7, mapping);
  EXPECT_TRUE(note.ok());
  if (!note.ok()) return std::nullopt;
  EXPECT_NE(note->card.has_value(), note->skipped.has_value());
  return note->card;
}

// Sets only prompt and meaning, so each test adds just the optional field names it is about.
AnkiPackageMapping user_mapping(std::string prompt, std::string meaning) {
  AnkiPackageMapping mapping;
  mapping.prompt = std::move(prompt);
  mapping.meaning = std::move(meaning);
  return mapping;
}

TEST(AnkiAutomaticMapping, PicksFieldsByCandidateOrder) {
  struct Case {
    Names names;
    Texts texts;
    const char* prompt;  // nullptr: the note is skipped
    const char* answer;
  };
  // Field names match regardless of case ("front", "BACK"). A name past the end of the texts is
  // ignored, as the «Word» rows show. A prompt that is empty, only a break tag or only a sound tag
  // skips the note. A lone "Meaning" field gives both prompt and answer. In the last row "Word
  // Meaning" is taken as the meaning ahead of "Meaning".
  const Case cases[] = {
      {{"front", "BACK"}, {"猫", "cat"}, "猫", "cat"},
      {{"Kanji", "Gloss"}, {"猫", "cat"}, "猫", "cat"},
      {{"Expression", "Word", "Meaning"}, {"表現", "猫", "cat"}, "猫", "cat"},
      // «Word» is the fourth field but the note has only three texts.
      {{"Front", "Back", "Extra", "Word"}, {"猫", "cat", "x"}, "猫", "cat"},
      {{"Kanji", "Gloss", "Extra", "Word"}, {"猫", "cat", "x"}, "猫", "cat"},
      {{"Kanji"}, {"猫"}, nullptr, nullptr},
      {{"Meaning"}, {"猫"}, "猫", "猫"},
      {{"Front", "Back"}, {"", "cat"}, nullptr, nullptr},
      {{"Front", "Back"}, {"<br>", "cat"}, nullptr, nullptr},
      {{"Front", "Back"}, {"[sound:a.mp3]", "cat"}, nullptr, nullptr},
      {{"Word Meaning", "Meaning", "Word"}, {"first", "second", "猫"}, "猫", "first"},
  };
  for (const auto& c : cases) {
    auto card = map_ok(c.names, c.texts);
    if (c.prompt == nullptr) {
      EXPECT_FALSE(card) << c.names[0];
      continue;
    }
    ASSERT_TRUE(card) << c.names[0];
    EXPECT_EQ(card->prompt, c.prompt) << c.names[0];
    EXPECT_EQ(card->answer, c.answer) << c.names[0];
    EXPECT_EQ(card->position, 7u);
  }
}

// The HTML-wrapped word still maps. The reading " ねこ " is trimmed to "ねこ", and a sentence meaning
// that is only "<br>" becomes nullopt instead of an empty string.
TEST(AnkiAutomaticMapping, FillsOptionalFieldsAndDropsEmptyOnes) {
  auto card = map_ok({"Word", "Reading", "Meaning", "Sentence", "Sentence Meaning"},
                     {"<b>猫</b>", " ねこ ", "cat", "猫がいる。", "<br>"});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->reading, "ねこ");
  EXPECT_EQ(card->context_sentence, "猫がいる。");
  EXPECT_FALSE(card->context_translation);

  card = map_ok({"Word", "Meaning"}, {"猫", "cat"});
  ASSERT_TRUE(card);
  // The reading is a plain string, empty when there is no reading field, while context and image
  // are optionals.
  EXPECT_EQ(card->reading, "");
  EXPECT_FALSE(card->context_sentence);
  EXPECT_FALSE(card->image);
}

// The 2001-character meaning makes the note skip with FieldTooLong, while a control character in a
// selected field fails the whole call.
TEST(AnkiAutomaticMapping, RefusesBadSelectedTextButIgnoresUnselectedFields) {
  std::string long_text(2001, 'a');
  auto too_long = mapped_card(Names{"Front", "Back"}, Texts{"猫", long_text}, 0, std::nullopt);
  ASSERT_TRUE(too_long.ok());  // one over-long note is skipped, the package still reads
  EXPECT_EQ(too_long->skipped, AnkiSkipReason::FieldTooLong);
  // The literal is split so that \x01 ends there; "\x01at" would be read as the hex escape \x01a.
  EXPECT_FALSE(mapped_card(Names{"Front", "Back"}, Texts{"猫", "c\x01" "at"}, 0, std::nullopt).ok());
  // A bad reading fails the note even though the prompt is empty.
  EXPECT_FALSE(mapped_card(Names{"Front", "Back", "Reading"}, Texts{"", "cat", "\x01"}, 0, std::nullopt).ok());
  // Notes is not selected, so its over-long text with a control character does not matter.
  auto card = map_ok({"Front", "Back", "Notes"}, {"猫", "cat", long_text + "\x01"});
  EXPECT_TRUE(card);
}

TEST(AnkiAutomaticMapping, ReadsCommonJapaneseNoteTypes) {
  struct Case {
    const char* name;
    Names names;
    Texts texts;
    const char* prompt;
    const char* reading;
    const char* answer;
    const char* context;  // nullptr: none
  };
  // Vocabulary-Kanji wins over an Expression that holds a sentence, which then becomes the
  // context. Bracketed furigana are stripped from the prompt and give the reading. A cloze keeps
  // its answer "猫" and drops the "animal" hint.
  const Case cases[] = {
      {"Core-style: the word, not the example sentence",
       {"Optimized-Voc-Index", "Vocabulary-Kanji", "Vocabulary-Furigana", "Vocabulary-Kana", "Vocabulary-English",
        "Expression", "Reading", "Sentence-English"},
       {"12", "食べる", "食[た]べる", "たべる", "to eat", "毎朝パンを食べる。", "まいあさぱんをたべる。",
        "I eat bread every morning."},
       "食べる", "たべる", "to eat", "毎朝パンを食べる。"},
      {"an Expression holding a sentence gives way to a Word holding a word",
       {"Expression", "Meaning", "Word"},
       {"私は学生です。", "I am a student.", "学生"},
       "学生", "", "I am a student.", "私は学生です。"},
      {"an Expression holding a word is the prompt",
       {"Expression", "Meaning"}, {"学生", "student"}, "学生", "", "student", nullptr},
      {"furigana in the prompt give the reading",
       {"Front", "Back"}, {"漢字[かんじ]", "kanji"}, "漢字", "かんじ", "kanji", nullptr},
      {"a furigana second field is no meaning",
       {"Kanji", "Furigana", "Gloss"}, {"猫", "猫[ねこ]", "cat"}, "猫", "", "cat", nullptr},
      {"a cloze note reads as its answers",
       {"Text", "Back Extra"}, {"{{c1::猫::animal}}が好き", "I like cats"}, "猫が好き", "", "I like cats", nullptr},
  };
  for (const auto& c : cases) {
    auto card = map_ok(c.names, c.texts);
    ASSERT_TRUE(card) << c.name;
    EXPECT_EQ(card->prompt, c.prompt) << c.name;
    EXPECT_EQ(card->reading, c.reading) << c.name;
    EXPECT_EQ(card->answer, c.answer) << c.name;
    // A nullptr context in the table means nullopt is expected.
    EXPECT_EQ(card->context_sentence, c.context ? std::optional<std::string>(c.context) : std::nullopt) << c.name;
  }

  // A cloze note without anything on its back has no meaning: skipped, with that reason.
  auto cloze = mapped_card(Names{"Text", "Back Extra"}, Texts{"{{c1::猫}}", ""}, 0, std::nullopt);
  ASSERT_TRUE(cloze.ok());
  EXPECT_EQ(cloze->skipped, AnkiSkipReason::EmptyMeaning);
}

TEST(AnkiAutomaticMapping, SearchesImagesInFieldOrder) {
  struct Case {
    Names names;
    Texts texts;
    std::optional<ImageReference> image;
  };
  // A named image field such as Picture wins over an image in Front. Images found in the Notes
  // field or in extra texts are placed on the prompt side, and images in the meaning field on the
  // answer side.
  const Case cases[] = {
      {{"Front", "Back", "Notes"}, {"猫", "cat", "<img src=\"n.png\">"}, ImageReference{"n.png", {}, CardSide::Prompt}},
      {{"Kanji", "Back"}, {"猫", "cat<img src=\"b.png\">"}, ImageReference{"b.png", {}, CardSide::Answer}},
      {{"Front", "Back", "Picture"},
       {"猫<img src=\"f.png\">", "cat", "<img src=\"p.png\">"},
       ImageReference{"p.png", {}, CardSide::Prompt}},
      // The image field has no image: the groups are searched.
      {{"Front", "Back", "Picture"}, {"猫", "cat<img src=\"b.png\">", "none"}, ImageReference{"b.png", {}, CardSide::Answer}},
      // Prompt group before the meaning group, whatever the field order.
      {{"Back", "Front"}, {"cat<img src=\"b.png\">", "猫<img src=\"f.png\">"}, ImageReference{"f.png", {}, CardSide::Prompt}},
      // A group moves on after its first matching field, not to its next candidate.
      {{"Word", "Expression", "Back"},
       {"猫", "<img src=\"e.png\">", "cat<img src=\"b.png\">"},
       ImageReference{"b.png", {}, CardSide::Answer}},
      {{"Front", "Back", "Sentence", "Reading"},
       {"猫", "cat", "x<img src=\"s.png\">", "<img src=\"r.png\">"},
       ImageReference{"s.png", {}, CardSide::Prompt}},
      // Field texts beyond the note type's names are searched with the prompt side.
      {{"Front", "Back"}, {"猫", "cat", "<img src=\"x.png\">"}, ImageReference{"x.png", {}, CardSide::Prompt}},
      {{"Front", "Back"}, {"猫", "cat"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto card = map_ok(c.names, c.texts);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->image, c.image) << c.names[0] << " " << c.texts[0];
  }
}

// "kanji" and "gloss" find Kanji and Gloss regardless of case. The unmapped Word field is ignored,
// and a context field missing from the note type leaves context_sentence empty without failing.
TEST(AnkiUserMapping, SelectsNamedFieldsOnly) {
  auto mapping = user_mapping("kanji", "gloss");
  mapping.reading = "Kana";
  mapping.context_sentence = "Missing";
  auto card = map_ok({"Kanji", "Kana", "Gloss", "Word"}, {"猫", "ねこ", "cat", "犬"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->prompt, "猫");
  EXPECT_EQ(card->reading, "ねこ");
  EXPECT_EQ(card->answer, "cat");
  EXPECT_FALSE(card->context_sentence);

  // A note type without the mapped prompt is skipped; one without a mapped reading is not.
  EXPECT_FALSE(map_ok({"Front", "Back"}, {"猫", "cat"}, user_mapping("Kanji", "Back")));
  // Gloss is named, but the note has only one text, so the meaning is missing and the note is
  // skipped.
  EXPECT_FALSE(map_ok({"Kanji", "Gloss"}, {"猫"}, user_mapping("Kanji", "Gloss")));
  // Kana is not among these names, so the mapped reading falls back to an empty string.
  card = map_ok({"Kanji", "Gloss"}, {"猫", "cat"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->reading, "");
}

TEST(AnkiUserMapping, SearchesImagesOnlyInMappedFields) {
  auto mapping = user_mapping("Kanji", "Gloss");
  // No image field: prompt, context, reading, meaning; never other fields.
  auto card = map_ok({"Kanji", "Gloss", "Notes"}, {"猫", "cat", "<img src=\"n.png\">"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->image);
  card = map_ok({"Kanji", "Gloss"}, {"猫", "cat<img src=\"g.png\">"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->image, (ImageReference{"g.png", {}, CardSide::Answer}));

  // With an image field only that field counts; its side follows the meaning's name.
  mapping.image = "Notes";
  card = map_ok({"Kanji", "Gloss", "Notes"}, {"猫<img src=\"k.png\">", "cat", "none"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->image);
  card = map_ok({"Kanji", "Gloss", "Notes"}, {"猫", "cat", "<img src=\"n.png\">"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->image, (ImageReference{"n.png", {}, CardSide::Prompt}));
  // "GLOSS" names the meaning field regardless of case, so the image lands on the answer side.
  mapping.image = "GLOSS";
  card = map_ok({"Kanji", "Gloss"}, {"猫", "cat<img src=\"g.png\">"}, mapping);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->image, (ImageReference{"g.png", {}, CardSide::Answer}));
}

TEST(AnkiUserMapping, ValidatesAgainstThePackageFieldNames) {
  const Names names = {"front", "Back", "Notes"};
  struct Case {
    AnkiPackageMapping mapping;
    bool ok;
  };
  auto with_image = [](std::string image) {
    auto mapping = user_mapping("front", "Back");
    mapping.image = std::move(image);
    return mapping;
  };
  // Matching ignores case but not surrounding spaces: " front" fails, and a blank prompt or empty
  // meaning fails. "First field" is no real name here, and an image name must also exist.
  const Case cases[] = {
      {user_mapping("front", "Back"), true},
      {user_mapping("Front", "BACK"), true},
      {user_mapping("   ", "Back"), false},
      {user_mapping("front", ""), false},
      {user_mapping("First field", "Back"), false},
      {user_mapping(" front", "Back"), false},
      {with_image("notes"), true},
      {with_image("Picture"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_selected_mapping(names, c.mapping).ok(), c.ok) << c.mapping.prompt << "/" << c.mapping.meaning;
  EXPECT_FALSE(validate_selected_mapping(Names{}, user_mapping("front", "Back")).ok());
  // "First field" passes once it is an actual field name.
  EXPECT_TRUE(validate_selected_mapping(Names{"First field", "x"}, user_mapping("First field", "x")).ok());
}

TEST(AnkiMappingSummary, ReportsMatchesOrLabels) {
  auto summary = mapping_summary(Names{"Kanji", "Gloss"});
  // Neither name matches a candidate, so positional labels are reported, and reading and image
  // stay unset.
  EXPECT_EQ(summary.prompt, "First field");
  EXPECT_EQ(summary.meaning, "Second field");
  EXPECT_FALSE(summary.reading);
  EXPECT_FALSE(summary.image);

  summary = mapping_summary(Names{"Expression", "meaning", "kana", "Word", "photo", "Context", "Sentence Meaning"});
  // Word is chosen over Expression, and names keep the package's own casing, such as "meaning" and
  // "kana".
  EXPECT_EQ(summary.prompt, "Word");
  EXPECT_EQ(summary.meaning, "meaning");
  EXPECT_EQ(summary.reading, "kana");
  EXPECT_EQ(summary.image, "photo");
  EXPECT_EQ(summary.context_sentence, "Context");
  EXPECT_EQ(summary.sentence_translation, "Sentence Meaning");
}

TEST(AnkiDeckName, NamesTheImport) {
  struct Case {
    std::map<std::int64_t, std::string> decks;
    const char* name;
  };
  // The Default deck is ignored regardless of case. No remaining deck gives "Anki package".
  // Repeated names count once (A, B, A gives 2), but "Japanese" and "japanese" count as two.
  const Case cases[] = {
      {{{1, "Default"}, {2, "Japanese"}}, "Japanese"},
      {{{1, "DEFAULT"}}, "Anki package"},
      {{}, "Anki package"},
      {{{1, "A"}, {2, "B"}, {3, "A"}}, "2 Anki decks"},
      {{{1, "A"}, {2, "B"}, {3, "C"}}, "3 Anki decks"},
      {{{1, "Japanese"}, {2, "japanese"}}, "2 Anki decks"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_deck_name(c.decks), c.name);
}

}  // namespace
}  // namespace yarno::integrations::anki
