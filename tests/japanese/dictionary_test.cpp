/*
 * Exercises the Japanese dictionary index by querying the shared fixture index, built from the
 * test JMdict files, through entries_for, best_for_key and match_for_key, and comparing
 * expressions, readings, meanings, common flags and part-of-speech lists with expected tables.
 * Separate tests check pos_compatible on its own and the numeric ordering of JMdict file names.
 * Others check that build_dictionary_image and DictionaryIndex::from_bytes refuse malformed JSON
 * and damaged byte images, using a temporary directory. The last test queries the embedded
 * dictionary and skips its detailed checks when that dictionary has fewer than 1000 keys.
 */
#include "support/test_data.hpp"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "japanese/dictionary.hpp"
#include "japanese/dictionary_builder.hpp"
#include "japanese/part_of_speech.hpp"
#include "support/jmdict_fixture.hpp"

namespace yarno::japanese {
namespace {

using Names = std::vector<std::string>;
using testing::fixture_dictionary;

// Flattens each entry to "expression/reading/meaning" in the order given, so a whole lookup result
// compares as one vector; an empty result gives an empty vector.
std::vector<std::string> expressions(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.expression + "/" + e.reading + "/" + e.meaning);
  return out;
}

// Each row lists every entry a key yields, in data-set order; an empty key and an unknown key must
// both yield nothing.
TEST(DictionaryIndexTest, KeysCollectTheirSensesWithRestrictionsHonoured) {
  const auto& index = fixture_dictionary();
  struct Case {
    std::string key;
    std::vector<std::string> entries;  // expression/reading/meaning, in data-set order
  };
  const Case cases[] = {
      {"猫", {"猫/ねこ/cat"}},
      // Kana-only entry: the second reading shows the first as its expression; three glosses.
      {"ちょいと", {"ちょっと/ちょいと/just a minute; a short time; a while"}},
      // The second sense is limited to 混じる; the gloss-less third sense adds nothing.
      {"交じる", {"交じる/まじる/to be mixed"}},
      {"混じる", {"混じる/まじる/to be mixed", "混じる/まじる/to blend with"}},
      {"まじる", {"交じる/まじる/to be mixed", "混じる/まじる/to blend with"}},
      // A sense limited to one reading is not found under the other.
      {"古語", {"古語/こご/archaic word"}},
      {"こご", {"古語/こご/archaic word"}},
      {"ここ", {}},
      // Files are read in numeric order: JMdict2 (蛙) before JMdict10 (帰る).
      {"かえる", {"蛙/かえる/frog", "帰る/かえる/to return; to come home; to go home",
                  "帰る/かえる/to leave"}},
      {"行く", {"行く/いく/to go; to move", "行く/ゆく/to go; to move",
                "行く/いく/to proceed; to take place", "行く/ゆく/to proceed; to take place"}},
      {"", {}},
      {"いぬ", {}},
  };
  // The key is streamed after a failed comparison so the report names the failing row.
  for (const auto& c : cases) EXPECT_EQ(expressions(index.entries_for(c.key)), c.entries) << c.key;
}

// One flag is expected per entry, in entries_for order, so both the count and the order of entries
// are checked along with the flags.
TEST(DictionaryIndexTest, CommonFlagFollowsThePriorityMarks) {
  const auto& index = fixture_dictionary();
  struct Case {
    std::string key;
    std::vector<bool> common;
  };
  const Case cases[] = {
      {"猫", {true}},                // ichi1/news1 on both
      {"ちょっと", {true}},          // reading with ichi1
      {"ちょいと", {false}},         // reading key: only the reading counts
      {"混じる", {true, true}},      // kanji ichi1, reading unmarked
      {"まじる", {false, false}},
      {"稀有", {false}},             // news2, ichi2, gai2 and nf ranks do not count
      {"けう", {false}},
  };
  for (const auto& c : cases) {
    std::vector<bool> flags;
    for (const auto& e : index.entries_for(c.key)) flags.push_back(e.common);
    EXPECT_EQ(flags, c.common) << c.key;
  }
}

// Entries carry part-of-speech constant names, while part_of_speech_code maps a JMdict tag to its
// numeric code.
TEST(DictionaryIndexTest, PartsOfSpeechUseTheConstantNames) {
  const auto& index = fixture_dictionary();
  EXPECT_EQ(index.entries_for("まじる").at(0).parts_of_speech,
            (Names{"GodanRuVerb", "IntransitiveVerb"}));
  EXPECT_EQ(index.entries_for("稀有").at(0).parts_of_speech, (Names{"AdjectivalNoun", "NoAdjective"}));
  // Archaic classes outside the 55 names are left out of the list.
  EXPECT_EQ(index.entries_for("古語").at(0).parts_of_speech, (Names{"CommonNoun"}));
  EXPECT_EQ(index.entries_for("行く").at(0).parts_of_speech, (Names{"GodanIkuVerb", "IntransitiveVerb"}));
  // A tag is accepted both in the "&...;" entity form and bare, as "vz" shows; an archaic tag
  // outside the named set gives no code.
  EXPECT_EQ(part_of_speech_code("&n;"), 17);
  EXPECT_EQ(part_of_speech_code("vz"), 54);
  EXPECT_FALSE(part_of_speech_code("&v2a-s;").has_value());
}

// For かえる the uncommon 蛙 comes first and the common 帰る second, so 帰る is returned; 稀有 has no common
// entry yet still yields one, and an unknown key yields none.
TEST(DictionaryIndexTest, BestForKeyPrefersTheFirstCommonEntry) {
  const auto& index = fixture_dictionary();
  auto frog_or_return = index.best_for_key("かえる");
  ASSERT_TRUE(frog_or_return);
  EXPECT_EQ(frog_or_return->expression, "帰る");
  EXPECT_EQ(frog_or_return->meaning, "to return; to come home; to go home");
  auto rare = index.best_for_key("稀有");
  ASSERT_TRUE(rare);
  EXPECT_EQ(rare->meaning, "rare");
  EXPECT_FALSE(index.best_for_key("いぬ"));
}

// The reading and part of speech are optional filters; either may be left empty to skip that
// filter.
TEST(DictionaryIndexTest, MatchForKeyFiltersByReadingAndPartOfSpeech) {
  const auto& index = fixture_dictionary();
  using O = std::optional<std::string_view>;
  struct Case {
    std::string key;
    O reading, pos;
    // Left empty when match_for_key must return nothing, in which case meanings and ambiguous are
    // not checked.
    std::optional<std::string> expression_reading;  // none: no match
    Names meanings;
    // True only when a different entry also fits the filters; several senses of one entry do not
    // count.
    bool ambiguous;
  };
  const Case cases[] = {
      // A noun token skips the common verb for the uncommon noun.
      {"かえる", {}, "noun", "蛙/かえる", {"frog"}, false},
      {"かえる", {}, "verb", "帰る/かえる", {"to return; to come home; to go home", "to leave"}, false},
      // The senses of one entry are not an ambiguity; another entry that fits is.
      {"かえる", {}, {}, "帰る/かえる", {"to return; to come home; to go home", "to leave"}, true},
      {"はし", "はし", "noun", "橋/はし", {"bridge"}, true},
      {"箸", "はし", "noun", "箸/はし", {"chopsticks"}, false},
      {"行く", "ゆく", {}, "行く/ゆく", {"to go; to move", "to proceed; to take place"}, false},
      // No sense fits the part of speech: no match, except for an interjection.
      {"帰る", "かえる", "noun", {}, {}, false},
      {"猫", "ねこ", "interjection", "猫/ねこ", {"cat"}, false},
      // A verb's conjugation class picks JMdict's class.
      {"かえる", {}, "動詞,五段・ラ行", "帰る/かえる", {"to return; to come home; to go home", "to leave"}, false},
      {"帰る", {}, "動詞,一段", {}, {}, false},
      // A wanted reading no entry has gives no match although the key exists.
      {"行く", "いけ", {}, {}, {}, false},
      // Katakana readings are compared as hiragana.
      {"ナルト", "なると", "noun", "ナルト/ナルト", {"naruto (fish cake)"}, false},
      {"猫", "ねこ", "名詞", "猫/ねこ", {"cat"}, false},
      {"いぬ", {}, {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    // Adds the key and part of speech to every failure reported inside this iteration, since
    // several rows share a key.
    SCOPED_TRACE(c.key + " " + std::string(c.pos.value_or("")));
    auto match = index.match_for_key(c.key, c.reading, c.pos);
    // ASSERT rather than EXPECT, so a missing match ends the test instead of being dereferenced
    // below.
    ASSERT_EQ(match.has_value(), c.expression_reading.has_value());
    if (!match) continue;
    EXPECT_EQ(match->entry.expression + "/" + match->entry.reading, *c.expression_reading);
    EXPECT_EQ(match->meanings, c.meanings);
    EXPECT_EQ(match->ambiguous, c.ambiguous);
  }
}

// Tokens may be English names or comma-separated Japanese classes. As the table shows, tokens
// outside the recognised set, such as "phrase", "unknown" or a capitalised "Noun", fit any list,
// even an empty one or a verb's.
TEST(DictionaryIndexTest, PosCompatibleMatchesNameSubstrings) {
  struct Case {
    std::string token;
    Names entry;
    bool fits;
  };
  const Case cases[] = {
      {"noun", {"CommonNoun"}, true},         {"noun", {"ProperNoun"}, true},
      {"noun", {"AdverbialNoun"}, true},      {"noun", {"NounPrefix"}, true},
      {"noun", {"Pronoun"}, true},            {"noun", {"Counter"}, true},
      {"noun", {"GodanRuVerb"}, false},       {"noun", {}, false},
      {"名詞", {"CommonNoun"}, true},         {"動詞", {"CommonNoun"}, false},
      {"名詞,接尾", {"Suffix"}, true},        {"名詞,接尾", {"NounSuffix"}, true},
      {"名詞,接尾", {"CommonNoun"}, false},   {"名詞,数", {"Numeric"}, true},
      {"verb", {"AuxiliaryVerb"}, true},      {"verb", {"NounOrVerbActingPrenominally"}, true},
      {"verb", {"Adjective"}, false},         {"動詞,五段・カ行促音便", {"GodanIkuVerb"}, true},
      {"動詞,五段・ラ行", {"IchidanVerb"}, false}, {"動詞,サ変・スル", {"IncludedSuruVerb"}, true},
      {"動詞,一段・クレル", {"IchidanVerb"}, false}, {"動詞,カ変・来ル", {"KuruVerb"}, true},
      {"adjective", {"YoiAdjective"}, true},  {"adjective", {"NoAdjective"}, true},
      {"adjective", {"AuxiliaryAdjective"}, true}, {"adjective", {"PreNounAdjectival"}, false},
      {"形容詞", {"TaruAdjective"}, true},    {"adverb", {"AdverbTakingToParticle"}, true},
      {"adverb", {"AdverbialNoun"}, true},    {"adverb", {"Expression"}, true},
      {"副詞", {"Interjection"}, false},      {"adnominal", {"PreNounAdjectival"}, true},
      {"adnominal", {"CommonNoun"}, false},   {"conjunction", {"Conjunction"}, true},
      {"conjunction", {"CommonNoun"}, false}, {"prefix", {"NounPrefix"}, true},
      {"interjection", {"Expression"}, true}, {"interjection", {"CommonNoun"}, false},
      {"filler", {"Interjection"}, true},     {"phrase", {}, true},
      {"unknown", {"GodanRuVerb"}, true},     {"Noun", {"GodanRuVerb"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(pos_compatible(c.token, c.entry), c.fits) << c.token;
}

// Numeric order puts JMdict10 after JMdict2, whereas plain string order would put it between
// JMdict1 and JMdict2.
TEST(DictionaryIndexTest, FilesAreReadInNumericOrder) {
  auto files = jmdict_files_in_order(::yarno::testing::test_data_dir() / "jmdict");
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (Names{"JMdict1.json", "JMdict2.json", "JMdict10.json"}));
}

// Each test gets its own temporary directory, named with a random suffix, which TearDown removes
// together with everything written into it.
class DictionaryImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("yarno-jmdict-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the returned path is read.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  std::filesystem::path dir_;
};

// Every case reuses the name JMdict1.json, overwriting the previous file. The cases are a
// non-array, an entry without senses, a non-string reading, a non-object element and truncated
// JSON. Each must fail with an error that names the file.
TEST_F(DictionaryImageTest, MalformedDataIsRefusedWithTheFileNamed) {
  const std::string cases[] = {
      "{}",
      "[{\"seq\":1,\"r_ele\":[{\"reb\":\"ねこ\"}]}]",
      "[{\"seq\":1,\"r_ele\":[{\"reb\":5}],\"sense\":[{\"gloss\":[\"cat\"]}]}]",
      "[1]",
      "[",
  };
  for (const auto& text : cases) {
    auto path = write("JMdict1.json", text);
    auto image = build_dictionary_image({path});
    ASSERT_FALSE(image.ok()) << text;
    EXPECT_NE(image.error().find("JMdict1.json"), std::string::npos) << image.error();
  }
  // An empty file list is refused as well.
  EXPECT_FALSE(build_dictionary_image({}).ok());
}

TEST_F(DictionaryImageTest, DamagedImagesAreRefusedOrAnswerNothing) {
  // A valid image built from the fixture files serves as the base that the checks below truncate
  // or corrupt.
  auto good = build_dictionary_image(jmdict_files_in_order(::yarno::testing::test_data_dir() / "jmdict"));
  ASSERT_TRUE(good.ok());
  std::vector<std::uint8_t> bytes = *good;
  // An empty buffer, a 40-byte prefix, an image one byte short and a flipped first byte must all
  // be refused.
  EXPECT_FALSE(DictionaryIndex::from_bytes({}).ok());
  EXPECT_FALSE(DictionaryIndex::from_bytes({bytes.begin(), bytes.begin() + 40}).ok());
  EXPECT_FALSE(DictionaryIndex::from_bytes({bytes.begin(), bytes.end() - 1}).ok());
  auto bad_magic = bytes;
  bad_magic[0] ^= 1;
  EXPECT_FALSE(DictionaryIndex::from_bytes(bad_magic).ok());

  // Scrambled bodies behind a valid header must never read outside the image.
  std::mt19937 random(7);
  // The generator is seeded with 7, so the damage is the same on every run. Each of the 200 rounds
  // overwrites 16 bytes at positions from 52 (13 * 4) to size - 1; for example, a random value of
  // 100 on a 500-byte image gives 52 + 100 % 448 = 152. The first 52 bytes are never touched.
  for (int round = 0; round < 200; ++round) {
    auto damaged = bytes;
    for (int i = 0; i < 16; ++i) {
      std::size_t at = 13 * 4 + random() % (damaged.size() - 13 * 4);
      damaged[at] = static_cast<std::uint8_t>(random());
    }
    auto index = DictionaryIndex::from_bytes(damaged);
    // With the first 52 bytes intact, loading must succeed; the lookups that follow only need to
    // return without reading outside the image, and their results are discarded.
    ASSERT_TRUE(index.ok());
    for (std::string key : {"猫", "かえる", "まじる", "行く", "ちょいと"}) {
      (void)index->entries_for(key);
      (void)index->best_for_key(key);
      (void)index->match_for_key(key, "かえる", "noun");
    }
  }
}

// The free functions query the embedded dictionary. The 食べる match is asserted before the size
// check, so even a fixture-built embedding must contain it.
TEST(EmbeddedDictionaryTest, HoldsTheFullJmdict) {
  auto eat = match_for_key("食べる", "たべる", "verb");
  ASSERT_TRUE(eat);
  // Fewer than 1000 keys marks an embedding built from the fixture, and the rest of the test is
  // skipped.
  if (dictionary_index().key_count() < 1000) GTEST_SKIP() << "built with the fixture dictionary";
  EXPECT_EQ(eat->entry.expression, "食べる");
  EXPECT_EQ(eat->entry.meaning, "to eat");
  EXPECT_TRUE(eat->entry.common);
  EXPECT_EQ(eat->entry.parts_of_speech, (Names{"IchidanVerb", "TransitiveVerb"}));
  EXPECT_EQ(eat->meanings,
            (Names{"to eat", "to live on (e.g. a salary); to live off; to subsist on"}));

  // Keeps only the 行く entries read いく, in entries_for order, so front and back are the first and
  // last senses of that reading.
  Names go;
  for (const auto& e : dictionary_index().entries_for("行く"))
    if (e.reading == "いく") go.push_back(e.meaning);
  ASSERT_EQ(go.size(), 12u);
  EXPECT_EQ(go.front(), "to go; to move (towards); to head (towards)");
  EXPECT_EQ(go.back(), "to trip; to get high; to have a drug-induced hallucination");

  // ありがとう is looked up by its kana; the result is expected under the kanji expression 有難う and
  // flagged as common.
  auto thanks = best_for_key("ありがとう");
  ASSERT_TRUE(thanks);
  EXPECT_EQ(thanks->expression, "有難う");
  EXPECT_EQ(thanks->meaning, "thank you; thanks");
  EXPECT_EQ(thanks->parts_of_speech, (Names{"Interjection"}));
  EXPECT_TRUE(thanks->common);
}

}  // namespace
}  // namespace yarno::japanese
