#include <gtest/gtest.h>

#include <thread>

#include "line_analysis/analysis.hpp"
#include "support/jmdict_fixture.hpp"

namespace yarno::line_analysis {
namespace {

using testing::fixture_dictionary;
using O = std::optional<std::string>;
using Strings = std::vector<std::string>;
constexpr std::nullopt_t N = std::nullopt;

struct Tok {
  std::string surface;
  std::uint32_t start, end;
  O lemma, reading;
  std::string pos;
  O conjugation;
  Strings hints;
  std::string role, confidence;
  bool cardable;
};
struct Note {
  std::string token_id, title;
};
struct Line {
  std::string line;
  std::vector<Tok> tokens;
  std::vector<Note> notes;
};

void expect_breakdown(const SubtitleLineBreakdown& got, const Line& want) {
  SCOPED_TRACE(want.line);
  EXPECT_EQ(got.line, want.line);
  ASSERT_EQ(got.tokens.size(), want.tokens.size());
  for (std::size_t i = 0; i < want.tokens.size(); ++i) {
    const auto& g = got.tokens[i];
    const auto& w = want.tokens[i];
    SCOPED_TRACE(w.surface);
    EXPECT_EQ(g.id, "t" + std::to_string(i));
    EXPECT_EQ(g.surface, w.surface);
    EXPECT_EQ(g.span_start, w.start);
    EXPECT_EQ(g.span_end, w.end);
    EXPECT_EQ(g.lemma, w.lemma);
    EXPECT_EQ(g.reading, w.reading);
    EXPECT_EQ(g.part_of_speech, Strings{w.pos});
    EXPECT_EQ(g.conjugation, w.conjugation);
    EXPECT_EQ(g.meaning_hints, w.hints);
    EXPECT_EQ(to_string(g.role), w.role);
    EXPECT_EQ(g.confidence, w.confidence);
    EXPECT_EQ(g.cardable, w.cardable);
    EXPECT_EQ(g.study_state, SubtitleStudyState::Unknown);
    EXPECT_FALSE(g.source.has_value());
  }
  ASSERT_EQ(got.grammar_notes.size(), want.notes.size());
  for (std::size_t i = 0; i < want.notes.size(); ++i) {
    EXPECT_EQ(got.grammar_notes[i].token_id, want.notes[i].token_id);
    EXPECT_EQ(got.grammar_notes[i].title, want.notes[i].title);
  }
}

const Strings kGo = {"to go; to move", "to proceed; to take place"};

TEST(LineAnalysisTest, RealLinesOnTheFixtureDictionary) {
  const Line lines[] = {
      // Verb endings folded into the verb, one per suffix family.
      {"食べなかった",
       {{"食べなかった", 0, 6, "食べる", "たべる", "verb", "negative past", {"to eat"}, "lexical", "high", true}},
       {{"t0", "Negative past"}}},
      {"食べられなかった",
       {{"食べられなかった", 0, 8, "食べる", "たべる", "verb", "potential or passive, negative past",
         {"to eat"}, "lexical", "high", true}},
       {{"t0", "Potential or passive negative past"}}},
      {"書かれなかった",
       {{"書かれなかった", 0, 7, "書く", "かく", "verb", "potential or passive, negative past",
         {"to write; to compose; to pen"}, "lexical", "high", true}},
       {{"t0", "Potential or passive negative past"}}},
      {"行きました",
       {{"行きました", 0, 5, "行く", "いく", "verb", "polite past", kGo, "lexical", "medium", false}},
       {{"t0", "Polite verb form"}}},
      {"行かない",
       {{"行かない", 0, 4, "行く", "いく", "verb", "negative", kGo, "lexical", "medium", false}},
       {{"t0", "Negative"}}},
      {"食べたい",
       {{"食べたい", 0, 4, "食べる", "たべる", "verb", "want to", {"to eat"}, "lexical", "high", true}},
       {}},
      {"見ている",
       {{"見ている", 0, 4, "見る", "み", "verb", "progressive or continuing state", {}, "lexical",
         "medium", false}},
       {{"t0", "Progressive form"}}},
      // です is never folded and has no note.
      {"学生です",
       {{"学生", 0, 2, "学生", "がくせい", "noun", N, {"student"}, "lexical", "high", true},
        {"です", 2, 4, "です", "です", "grammar", N, {}, "auxiliary", "high", false}},
       {}},
      // A na-adjective and its な become one phrase.
      {"静かな",
       {{"静かな", 0, 3, "静か", "しずか", "phrase", N, {"quiet; silent"}, "lexical", "high", true}},
       {}},
      {"猫が好き",
       {{"猫", 0, 1, "猫", "ねこ", "noun", N, {"cat"}, "lexical", "high", true},
        {"が", 1, 2, "が", "が", "particle", N, {}, "particle", "high", false},
        {"好き", 2, 4, "好き", "すき", "noun", N, {"liked; well-liked; favourite"}, "lexical", "high", true}},
       {{"t1", "Subject marker"}}},
      {"……！？", {}, {}},
      {"「……」", {}, {}},
      // Leading spaces stay in the line and count in spans.
      {"  猫は？",
       {{"猫", 2, 3, "猫", "ねこ", "noun", N, {"cat"}, "lexical", "high", true},
        {"は", 3, 4, "は", "は", "particle", N, {}, "particle", "high", false}},
       {{"t1", "Topic marker"}}},
      // Unknown katakana keeps its surface as reading; an unknown word is low and uncardable.
      {"ピカチュウが来た",
       {{"ピカチュウ", 0, 5, N, "ピカチュウ", "unknown", N, {}, "unknown", "low", false},
        {"が", 5, 6, "が", "が", "particle", N, {}, "particle", "high", false},
        {"来た", 6, 8, "来る", "き", "verb", "past", {}, "lexical", "medium", false}},
       {{"t1", "Subject marker"}}},
      // Ids stay consecutive across skipped punctuation; よ and て get no note.
      {"ねえ、ちょっと待ってよ",
       {{"ねえ", 0, 2, "ねえ", "ねえ", "interjection", N, {}, "lexical", "medium", false},
        {"ちょっと", 3, 7, "ちょっと", "ちょっと", "adverb", N, {"just a minute; a short time; a while"},
         "lexical", "high", true},
        {"待っ", 7, 9, "待つ", "まっ", "verb", N, {}, "lexical", "medium", false},
        {"て", 9, 10, "て", "て", "grammar", N, {}, "auxiliary", "high", false},
        {"よ", 10, 11, "よ", "よ", "particle", N, {}, "particle", "high", false}},
       {}},
      // The same particle twice gives two notes; てる folds with its own note text.
      {"猫も猫の",
       {{"猫", 0, 1, "猫", "ねこ", "noun", N, {"cat"}, "lexical", "high", true},
        {"も", 1, 2, "も", "も", "particle", N, {}, "particle", "high", false},
        {"猫", 2, 3, "猫", "ねこ", "noun", N, {"cat"}, "lexical", "high", true},
        {"の", 3, 4, "の", "の", "particle", N, {}, "particle", "high", false}},
       {{"t1", "Also marker"}, {"t3", "Noun linker"}}},
      // Endings standing alone: label from the table, a note only where the row has one.
      {"た", {{"た", 0, 1, "た", "た", "grammar", "past", {}, "auxiliary", "high", false}}, {}},
      {"ない", {{"ない", 0, 2, "ない", "ない", "adjective", "negative", {}, "lexical", "medium", false}},
       {{"t0", "Negative"}}},
      {"猫へ",
       {{"猫", 0, 1, "猫", "ねこ", "noun", N, {"cat"}, "lexical", "high", true},
        {"へ", 1, 2, "へ", "へ", "particle", N, {}, "particle", "high", false}},
       {}},
      // IPADIC cuts んです into ん and です, so the explanatory note cannot fire here.
      {"学生なんです",
       {{"学生な", 0, 3, "学生", "がくせい", "phrase", N, {"student"}, "lexical", "high", true},
        {"ん", 3, 4, "ん", "ん", "noun", N, {}, "lexical", "medium", false},
        {"です", 4, 6, "です", "です", "grammar", N, {}, "auxiliary", "high", false}},
       {}},
      {"何してるんだ",
       {{"何", 0, 1, "何", "なに", "noun", N, {}, "lexical", "medium", false},
        {"してる", 1, 4, "する", "し", "verb", "progressive or continuing state", {}, "lexical", "medium", false},
        {"ん", 4, 5, "ん", "ん", "noun", N, {}, "lexical", "medium", false},
        {"だ", 5, 6, "だ", "だ", "grammar", N, {}, "auxiliary", "high", false}},
       {{"t1", "Progressive form"}}},
  };
  for (const auto& want : lines) {
    auto got = analyze_line(want.line, "cue-1", fixture_dictionary());
    ASSERT_TRUE(got.ok()) << want.line;
    EXPECT_EQ(got->cue_token, "cue-1");
    expect_breakdown(*got, want);
  }
}

TEST(LineAnalysisTest, JsonFormIsExact) {
  auto got = analyze_line("猫が好き", "c:7", fixture_dictionary());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(json::write(to_json(*got)),
            R"({"line":"猫が好き","cueToken":"c:7","tokens":[)"
            R"({"id":"t0","surface":"猫","spanStart":0,"spanEnd":1,"lemma":"猫","reading":"ねこ","partOfSpeech":["noun"],"conjugation":null,"meaningHints":["cat"],"role":"lexical","studyState":"unknown","source":null,"confidence":"high","cardable":true},)"
            R"({"id":"t1","surface":"が","spanStart":1,"spanEnd":2,"lemma":"が","reading":"が","partOfSpeech":["particle"],"conjugation":null,"meaningHints":[],"role":"particle","studyState":"unknown","source":null,"confidence":"high","cardable":false},)"
            R"({"id":"t2","surface":"好き","spanStart":2,"spanEnd":4,"lemma":"好き","reading":"すき","partOfSpeech":["noun"],"conjugation":null,"meaningHints":["liked; well-liked; favourite"],"role":"lexical","studyState":"unknown","source":null,"confidence":"high","cardable":true}],)"
            R"("grammarNotes":[{"tokenId":"t1","title":"Subject marker","note":"が marks the subject or the thing being noticed."}]})");

  SubtitleToken stored;
  stored.id = "t0";
  stored.study_state = SubtitleStudyState::Review;
  stored.source = SubtitleTokenSource::NativeFsrs;
  stored.role = SubtitleTokenRole::Auxiliary;
  EXPECT_EQ(json::write(to_json(stored)),
            R"({"id":"t0","surface":"","spanStart":0,"spanEnd":0,"lemma":null,"reading":null,"partOfSpeech":[],"conjugation":null,"meaningHints":[],"role":"auxiliary","studyState":"review","source":"nativeFsrs","confidence":"","cardable":false})");
  EXPECT_EQ(to_string(SubtitleTokenSource::Wanikani), "wanikani");
  EXPECT_EQ(to_string(SubtitleTokenSource::LocalImport), "localImport");
  EXPECT_EQ(to_string(SubtitleStudyState::Known), "known");
}

TEST(LineAnalysisTest, RawLineAndCueTokenAreKeptAsGiven) {
  auto a = analyze_line("\u200b猫\u3000", "one", fixture_dictionary());
  auto b = analyze_line("\u200b猫\u3000", "two", fixture_dictionary());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->line, "\u200b猫\u3000");
  ASSERT_EQ(a->tokens.size(), 1u);
  EXPECT_EQ(a->tokens[0].span_start, 1u);
  auto ja = to_json(*a), jb = to_json(*b);
  EXPECT_EQ(ja["cueToken"], "one");
  jb["cueToken"] = "one";
  EXPECT_EQ(ja, jb);
}

TEST(LineAnalysisTest, InvalidLinesAreRefused) {
  const std::string lines[] = {"", " \u200b ", std::string(501, 'a'), std::string("猫\0", 4)};
  for (const auto& line : lines) {
    auto got = analyze_line(line, "cue", fixture_dictionary());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), AppError::InvalidImport);
  }
}

japanese::MorphToken morph(std::string surface, japanese::MorphKind kind, std::vector<std::string> details,
                           O base, O reading, std::size_t start, std::size_t end) {
  japanese::MorphToken t;
  t.surface = std::move(surface);
  t.kind = kind;
  t.part_of_speech = {kind == japanese::MorphKind::Grammar ? "grammar" : "noun"};
  t.details = std::move(details);
  t.base_form = std::move(base);
  t.reading = std::move(reading);
  t.span_start = start;
  t.span_end = end;
  return t;
}

// Rules the IPADIC analyser never triggers on its own (a single んだ token, a な joined by
// the base form, a folded word without base form), fed as analyser tokens.
TEST(LineAnalysisTest, RulesOnAnalyserTokensIpadicRarelyGives) {
  using K = japanese::MorphKind;
  const auto& dict = fixture_dictionary();
  {
    auto b = analyze_tokens({morph("んだ", K::Grammar, {"助動詞"}, N, N, 0, 2)}, "んだ", "c", dict);
    ASSERT_EQ(b.grammar_notes.size(), 1u);
    EXPECT_EQ(b.grammar_notes[0].title, "Explanatory ending");
    EXPECT_EQ(b.grammar_notes[0].note, "んだ / んです presents the line as an explanation or realization.");
    auto d = analyze_tokens({morph("んです", K::Grammar, {"助動詞"}, N, N, 0, 3)}, "んです", "c", dict);
    ASSERT_EQ(d.grammar_notes.size(), 1u);
    EXPECT_EQ(d.grammar_notes[0].title, "Explanatory ending");
    EXPECT_EQ(d.tokens[0].reading, "んです");
  }
  {
    // 静 alone is unknown, so no compound; its base form 静か is, so な joins it.
    auto b = analyze_tokens({morph("静", K::Word, {"名詞"}, "静か", "しずか", 0, 1),
                             morph("な", K::Grammar, {"助動詞"}, "だ", "な", 1, 2)},
                            "静な", "c", dict);
    ASSERT_EQ(b.tokens.size(), 1u);
    EXPECT_EQ(b.tokens[0].surface, "静な");
    EXPECT_EQ(b.tokens[0].span_end, 2u);
    EXPECT_EQ(b.tokens[0].lemma, "静か");
    EXPECT_EQ(b.tokens[0].part_of_speech, Strings{"noun"});
    // Not after a verb.
    auto v = analyze_tokens({morph("静", K::Word, {"動詞"}, "静か", "しずか", 0, 1),
                             morph("な", K::Grammar, {"助動詞"}, "だ", "な", 1, 2)},
                            "静な", "c", dict);
    EXPECT_EQ(v.tokens.size(), 2u);
  }
  {
    struct Case {
      std::string word, ending, lemma;
    };
    // A folded word without base form gets the table's dictionary form, even where it is not
    // the real one, or loses every trailing copy of the ending.
    const Case cases[] = {{"行か", "なかった", "行かる"}, {"", "なかった", ""}, {"食べ", "ます", "食べる"}};
    for (const auto& c : cases) {
      auto b = analyze_tokens({morph(c.word, K::Word, {"動詞"}, N, N, 0, 2),
                               morph(c.ending, K::Grammar, {"助動詞"}, N, N, 2, 6)},
                              c.word + c.ending, "c", dict);
      ASSERT_EQ(b.tokens.size(), 1u) << c.word;
      EXPECT_EQ(b.tokens[0].lemma, c.lemma) << c.word;
    }
  }
}

TEST(LineAnalysisTest, LookupKeysInOrder) {
  struct Case {
    std::string surface;
    O base, reading;
    Strings keys;
  };
  const Case cases[] = {
      {"食べなかった", "食べる", "たべ", {"食べる", "食べなかった", "食べ", "食べなかっ", "たべ"}},
      {"静かな", N, N, {"静かな", "静か"}},
      {"な", N, N, {"な"}},
      {"た", N, N, {"た"}},
      {"学生です", N, N, {"学生です"}},
      {"猫", "猫", "ねこ", {"猫", "ねこ"}},
      {"行きました", N, N, {"行きました", "行き", "行きまし"}},
      {" ", N, "\u3000", {}},
      {" 猫", N, N, {" 猫"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictionary_lookup_keys(c.surface, c.base, c.reading), c.keys) << c.surface;
}

TEST(LineAnalysisTest, ThreadsShareTheAnalyserAndIndex) {
  const std::string lines[] = {"猫が好き", "何も食べなかった。", "ねえ、ちょっと待ってよ", "行きました"};
  std::vector<std::string> expected;
  for (const auto& line : lines) expected.push_back(json::write(to_json(*analyze_line(line, "c"))));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (std::size_t i = 0; i < std::size(lines); ++i) {
          auto got = analyze_line(lines[i], "c");
          if (!got.ok() || json::write(to_json(*got)) != expected[i]) ++mismatches[t];
        }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(LineAnalysisTest, RealDictionarySanity) {
  if (japanese::dictionary_index().key_count() < 1000) GTEST_SKIP() << "built with the fixture dictionary";
  auto eat = analyze_line("何も食べなかった。", "cue");
  ASSERT_TRUE(eat.ok());
  ASSERT_EQ(eat->tokens.size(), 3u);
  EXPECT_EQ(eat->tokens[2].surface, "食べなかった");
  EXPECT_EQ(eat->tokens[2].lemma, "食べる");
  EXPECT_EQ(eat->tokens[2].conjugation, "negative past");
  EXPECT_EQ(eat->tokens[2].meaning_hints.front(), "to eat");

  auto go = analyze_line("昨日、東京に行きました。", "cue");
  ASSERT_TRUE(go.ok());
  const auto& went = go->tokens.back();
  EXPECT_EQ(went.surface, "行きました");
  EXPECT_EQ(went.lemma, "行く");
  EXPECT_EQ(went.reading, "いく");
  EXPECT_EQ(went.conjugation, "polite past");

  auto thanks = analyze_line("ありがとう", "cue");
  ASSERT_TRUE(thanks.ok());
  ASSERT_EQ(thanks->tokens.size(), 1u);
  EXPECT_EQ(thanks->tokens[0].meaning_hints, Strings{"thank you; thanks"});
  EXPECT_TRUE(thanks->tokens[0].cardable);
}

}  // namespace
}  // namespace yarno::line_analysis
