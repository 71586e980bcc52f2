/*
 * Tests the Japanese morphology layer. segment turns a line into analyser tokens, classify_morph
 * and part_of_speech_name label a token from its feature fields, and make_morph_token takes base
 * form and reading from those fields. Whole-line cases compare every token field. The rule tests
 * feed hand-written feature vectors to the helpers, so each rule is seen without the dictionary.
 * Small helpers for particles, katakana and feature strings are also checked, as is the error
 * value from a missing dictionary.
 */
#include <gtest/gtest.h>

#include "japanese/kana.hpp"
#include "japanese/morphology.hpp"

namespace yarno::japanese {
namespace {

// One expected token. start and end count characters, not bytes, and base and reading are empty
// where the analyser gives none.
struct Expected {
  std::string surface;
  std::size_t start, end;
  MorphKind kind;
  std::string pos;
  std::optional<std::string> base;
  std::optional<std::string> reading;
};

// The token count is asserted first so the loop never indexes past either vector. Every token must
// carry exactly one part-of-speech name, and none may carry a conjugation at this layer.
void expect_tokens(const std::string& line, const std::vector<Expected>& expected) {
  auto tokens = segment(line);
  ASSERT_TRUE(tokens.ok()) << line;
  ASSERT_EQ(tokens->size(), expected.size()) << line;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& t = (*tokens)[i];
    const auto& e = expected[i];
    SCOPED_TRACE(line + " token " + std::to_string(i));
    EXPECT_EQ(t.surface, e.surface);
    EXPECT_EQ(t.span_start, e.start);
    EXPECT_EQ(t.span_end, e.end);
    EXPECT_EQ(t.kind, e.kind);
    EXPECT_EQ(t.part_of_speech, std::vector<std::string>{e.pos});
    EXPECT_EQ(t.base_form, e.base);
    EXPECT_EQ(t.reading, e.reading);
    EXPECT_FALSE(t.conjugation.has_value());
  }
}

using K = MorphKind;

// In 猫が好き the word 好き spans 2 to 4, and the leading spaces of "  猫" move 猫 to 2 without becoming
// tokens. Verbs stay cut into stem and endings, and the base form holds the dictionary form while
// the reading is of the surface, so 食べ reads たべ.
TEST(MorphologyTest, SegmentsRealLinesWithSpansKindsAndFeatures) {
  expect_tokens("猫が好き", {{"猫", 0, 1, K::Word, "noun", "猫", "ねこ"},
                             {"が", 1, 2, K::Particle, "particle", "が", "が"},
                             {"好き", 2, 4, K::Word, "noun", "好き", "すき"}});
  expect_tokens("「猫」", {{"「", 0, 1, K::Punctuation, "punctuation", "「", "「"},
                           {"猫", 1, 2, K::Word, "noun", "猫", "ねこ"},
                           {"」", 2, 3, K::Punctuation, "punctuation", "」", "」"}});
  expect_tokens("  猫", {{"猫", 2, 3, K::Word, "noun", "猫", "ねこ"}});
  expect_tokens("静かな", {{"静か", 0, 2, K::Word, "noun", "静か", "しずか"},
                           {"な", 2, 3, K::Grammar, "grammar", "だ", "な"}});
  expect_tokens("食べなかった", {{"食べ", 0, 2, K::Word, "verb", "食べる", "たべ"},
                                 {"なかっ", 2, 5, K::Grammar, "grammar", "ない", "なかっ"},
                                 {"た", 5, 6, K::Grammar, "grammar", "た", "た"}});
  expect_tokens("ピカチュウが来た", {{"ピカチュウ", 0, 5, K::Unknown, "unknown", {}, {}},
                                     {"が", 5, 6, K::Particle, "particle", "が", "が"},
                                     {"来", 6, 7, K::Word, "verb", "来る", "き"},
                                     {"た", 7, 8, K::Grammar, "grammar", "た", "た"}});
  expect_tokens("ねえ、ちょっと待ってよ", {{"ねえ", 0, 2, K::Word, "interjection", "ねえ", "ねえ"},
                                           {"、", 2, 3, K::Punctuation, "punctuation", "、", "、"},
                                           {"ちょっと", 3, 7, K::Word, "adverb", "ちょっと", "ちょっと"},
                                           {"待っ", 7, 9, K::Word, "verb", "待つ", "まっ"},
                                           {"て", 9, 10, K::Grammar, "grammar", "て", "て"},
                                           {"よ", 10, 11, K::Particle, "particle", "よ", "よ"}});
  expect_tokens("行きます。", {{"行き", 0, 2, K::Word, "verb", "行く", "いき"},
                               {"ます", 2, 4, K::Grammar, "grammar", "ます", "ます"},
                               {"。", 4, 5, K::Punctuation, "punctuation", "。", "。"}});
}

// An unknown word's details are the single field UNK, the same vector make_morph_token treats as
// unknown below.
TEST(MorphologyTest, UnknownWordsCarryTheSingleUnkField) {
  auto tokens = segment("ルフィ");
  ASSERT_TRUE(tokens.ok());
  ASSERT_EQ(tokens->size(), 1u);
  EXPECT_EQ((*tokens)[0].details, std::vector<std::string>{"UNK"});
  EXPECT_EQ((*tokens)[0].kind, MorphKind::Unknown);
}

TEST(MorphologyTest, ClassifiesTokensByTheFirstRuleThatApplies) {
  using D = std::vector<std::string>;
  const D noun = {"名詞", "一般", "*", "*", "*", "*", "猫", "ネコ", "ネコ"};
  struct Case {
    std::string surface;
    D details;
    MorphKind kind;
    std::string pos;
  };
  // Surface rules come first and beat any details. An empty, blank, invisible, ellipsis or
  // long-mark-only surface is punctuation even with full noun features, and !? with no details is
  // punctuation while 猫 is unknown. Details then count as unknown when empty, a single empty
  // field, all asterisks or UNK. After that, 記号 gives punctuation, 助詞 a particle except 接続助詞
  // (grammar), 助動詞 grammar, and unlisted leading fields "other".
  const Case cases[] = {
      {"", noun, K::Punctuation, "punctuation"},
      {"  ", noun, K::Punctuation, "punctuation"},
      {"\u200b", noun, K::Punctuation, "punctuation"},
      {"…", noun, K::Punctuation, "punctuation"},
      {"ー", noun, K::Punctuation, "punctuation"},
      {"ーー", noun, K::Punctuation, "punctuation"},
      {"!?", D{}, K::Punctuation, "punctuation"},
      {"猫", D{}, K::Unknown, "unknown"},
      {"猫", D{""}, K::Unknown, "unknown"},
      {"猫", D{"*", "*"}, K::Unknown, "unknown"},
      {"猫", D{"UNK"}, K::Unknown, "unknown"},
      {"☆", D{"記号", "一般"}, K::Punctuation, "punctuation"},
      {"は", D{"助詞", "係助詞"}, K::Particle, "particle"},
      {"けど", D{"助詞", "接続助詞"}, K::Grammar, "grammar"},
      {"ます", D{"助動詞"}, K::Grammar, "grammar"},
      {"猫", noun, K::Word, "noun"},
      {"食べ", D{"動詞"}, K::Word, "verb"},
      {"とても", D{"副詞"}, K::Word, "adverb"},
      {"高い", D{"形容詞"}, K::Word, "adjective"},
      {"この", D{"連体詞"}, K::Word, "adnominal"},
      {"ああ", D{"感動詞"}, K::Word, "interjection"},
      // Every name reaching the front end is English.
      {"お", D{"接頭詞", "名詞接続"}, K::Word, "prefix"},
      {"でも", D{"接続詞"}, K::Word, "conjunction"},
      {"えーと", D{"フィラー"}, K::Word, "filler"},
      {"ａ", D{"ａ"}, K::Word, "other"},
      // The dependent nouns の, ん and こと are grammar; other dependent nouns stay words.
      {"の", D{"名詞", "非自立", "一般"}, K::Grammar, "grammar"},
      {"ん", D{"名詞", "非自立", "一般"}, K::Grammar, "grammar"},
      {"こと", D{"名詞", "非自立", "一般"}, K::Grammar, "grammar"},
      {"こと", D{"名詞", "一般"}, K::Word, "noun"},
      {"もの", D{"名詞", "非自立", "一般"}, K::Word, "noun"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.surface);
    EXPECT_EQ(classify_morph(c.surface, c.details), c.kind);
    EXPECT_EQ(part_of_speech_name(c.kind, c.details), c.pos);
  }
}

// The base form is the seventh field and the reading the eighth, so seven fields give a base form
// but no reading. An asterisk or empty string in either place gives none, and the reading is
// turned into hiragana with the long mark kept.
TEST(MorphologyTest, BaseFormAndReadingNeedTheirFields) {
  using D = std::vector<std::string>;
  auto seven = make_morph_token("猫", D{"名詞", "一般", "*", "*", "*", "*", "猫"}, 0, 1);
  EXPECT_EQ(seven.base_form, "猫");
  EXPECT_FALSE(seven.reading.has_value());
  auto star = make_morph_token("猫", D{"名詞", "一般", "*", "*", "*", "*", "*", "*", "*"}, 0, 1);
  EXPECT_FALSE(star.base_form.has_value());
  EXPECT_FALSE(star.reading.has_value());
  auto empty = make_morph_token("猫", D{"名詞", "一般", "*", "*", "*", "*", "", ""}, 0, 1);
  EXPECT_FALSE(empty.base_form.has_value());
  EXPECT_FALSE(empty.reading.has_value());
  auto unknown = make_morph_token("ルフィ", D{"UNK"}, 3, 6);
  EXPECT_EQ(unknown.part_of_speech, std::vector<std::string>{"unknown"});
  EXPECT_FALSE(unknown.base_form || unknown.reading);
  auto katakana = make_morph_token("カード", D{"名詞", "一般", "*", "*", "*", "*", "カード", "カード"}, 0, 3);
  EXPECT_EQ(katakana.reading, "かーど");
}

// Longer particles such as けど and から are rejected, as are わ and the empty string.
TEST(MorphologyTest, ParticleSurfacesAreExactlyTheThirteenSingleCharacters) {
  for (std::string p : {"は", "が", "を", "に", "で", "へ", "と", "も", "の", "や", "か", "ね", "よ"})
    EXPECT_TRUE(is_particle_surface(p)) << p;
  for (std::string p : {"", "けど", "から", "はい", "よね", "わ", "a"})
    EXPECT_FALSE(is_particle_surface(p)) << p;
}

// Only katakana with a hiragana counterpart change, including small ァ, ヶ and ヴ. ヷ, ヺ and the
// middle dot stay as they are, and kanji, hiragana and ASCII pass through.
TEST(MorphologyTest, KatakanaToHiragana) {
  const std::pair<std::string, std::string> cases[] = {
      {"ネコ", "ねこ"},     {"カード", "かーど"}, {"ァヶ", "ぁゖ"},   {"ヷヺ・", "ヷヺ・"},
      {"漢字とかな", "漢字とかな"}, {"abc", "abc"}, {"", ""}, {"ヴァイオリン", "ゔぁいおりん"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(katakana_to_hiragana(in), out) << in;
}

// Quoted fields may hold commas, and a doubled quote stands for one quote. A trailing comma adds
// an empty last field, and empty input gives one empty field, not none.
TEST(MorphologyTest, SplitsQuotedFeatureFields) {
  EXPECT_EQ(split_features("名詞,一般,*"), (std::vector<std::string>{"名詞", "一般", "*"}));
  EXPECT_EQ(split_features("記号,\"a,b\",\"x\"\"y\","),
            (std::vector<std::string>{"記号", "a,b", "x\"y", ""}));
  EXPECT_EQ(split_features("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split_features(""), (std::vector<std::string>{""}));
}

// A bad dictionary path comes back as an InvalidImport error value.
TEST(MorphologyTest, MissingDictionaryFailsWithoutEndingTheProcess) {
  auto segmenter = Segmenter::open("/nonexistent/ipadic");
  ASSERT_FALSE(segmenter.ok());
  EXPECT_EQ(segmenter.error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno::japanese
