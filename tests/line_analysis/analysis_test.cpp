/*
 * Tests analyze_line, which takes a subtitle line and returns tokens with ids, character spans,
 * lemma, reading, label, conjugation, meaning hints, role, confidence and a cardable flag, plus
 * grammar notes, as well as the JSON form of that result. Verb endings are folded into their verb
 * and some words joined into phrases, while punctuation is dropped. Most cases run on the small
 * fixture dictionary and compare every field. analyze_tokens and dictionary_lookup_keys are also
 * fed hand-built analyser tokens to reach rules the analyser seldom triggers. A thread test
 * compares concurrent results with serial ones, and the last test, run only on a large embedded
 * dictionary, checks chosen words of real lines.
 */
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

// One expected token in output order. start and end are character offsets into the raw line, and
// role and confidence are compared as their string forms.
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

// Ids must run t0, t1 and so on in output order, so dropped punctuation leaves a gap in spans but
// never in ids. Every token must have study state Unknown and no source. Notes are compared in
// order by token id and title only; their bodies are checked by exact JSON below.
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

// The two senses of one JMdict entry: not an ambiguity.
const Strings kGo = {"to go; to move", "to proceed; to take place"};

// In this data a lexical token with meaning hints is high and cardable, one without hints is
// medium and not cardable, an unknown word is low, and particles and auxiliaries are high but
// never cardable. A folded verb spans its endings too: 食べなかった covers 0 to 6 and reads たべる. Without
// hints the reading stays the analyser's, so 見ている reads み.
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
       {{"行きました", 0, 5, "行く", "いく", "verb", "polite past", kGo, "lexical", "high", true}},
       {{"t0", "Polite verb form"}}},
      {"行かない",
       {{"行かない", 0, 4, "行く", "いく", "verb", "negative", kGo, "lexical", "high", true}},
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
      // IPADIC cuts んです and んだ into the dependent noun ん and the copula: one grammar
      // word with the explanatory note.
      {"学生なんです",
       {{"学生な", 0, 3, "学生", "がくせい", "phrase", N, {"student"}, "lexical", "high", true},
        {"んです", 3, 6, N, "んです", "grammar", N, {}, "auxiliary", "high", false}},
       {{"t1", "Explanatory ending"}}},
      {"何してるんだ",
       {{"何", 0, 1, "何", "なに", "noun", N, {}, "lexical", "medium", false},
        {"してる", 1, 4, "する", "し", "verb", "progressive or continuing state", {}, "lexical", "medium", false},
        {"んだ", 4, 6, N, "んだ", "grammar", N, {}, "auxiliary", "high", false}},
       {{"t1", "Progressive form"}, {"t2", "Explanatory ending"}}},
      // The reading names a word only when the surface is kana: 会える is not 和える but
      // the potential of 会う.
      {"会える",
       {{"会える", 0, 3, "会う", "あう", "verb", N, {"to meet; to encounter", "to have an accident"},
         "lexical", "high", true}},
       {}},
      // Two entries share the reading and the part of speech: a true homograph.
      {"はしを",
       {{"はし", 0, 2, "はし", "はし", "noun", N, {"bridge"}, "lexical", "medium", false},
        {"を", 2, 3, "を", "を", "particle", N, {}, "particle", "high", false}},
       {{"t1", "Object marker"}}},
  };
  for (const auto& want : lines) {
    // Every line uses the same cue token, which must come back unchanged.
    auto got = analyze_line(want.line, "cue-1", fixture_dictionary());
    ASSERT_TRUE(got.ok()) << want.line;
    EXPECT_EQ(got->cue_token, "cue-1");
    expect_breakdown(*got, want);
  }
}

// Keys are camelCase in a fixed order, absent optionals are written as null rather than left out,
// and enums become lower camelCase strings. Each grammar note also carries a note body.
TEST(LineAnalysisTest, JsonFormIsExact) {
  auto got = analyze_line("猫が好き", "c:7", fixture_dictionary());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(json::write(to_json(*got)),
            R"({"line":"猫が好き","cueToken":"c:7","tokens":[)"
            R"({"id":"t0","surface":"猫","spanStart":0,"spanEnd":1,"lemma":"猫","reading":"ねこ","partOfSpeech":["noun"],"conjugation":null,"meaningHints":["cat"],"role":"lexical","studyState":"unknown","source":null,"confidence":"high","cardable":true},)"
            R"({"id":"t1","surface":"が","spanStart":1,"spanEnd":2,"lemma":"が","reading":"が","partOfSpeech":["particle"],"conjugation":null,"meaningHints":[],"role":"particle","studyState":"unknown","source":null,"confidence":"high","cardable":false},)"
            R"({"id":"t2","surface":"好き","spanStart":2,"spanEnd":4,"lemma":"好き","reading":"すき","partOfSpeech":["noun"],"conjugation":null,"meaningHints":["liked; well-liked; favourite"],"role":"lexical","studyState":"unknown","source":null,"confidence":"high","cardable":true}],)"
            R"("grammarNotes":[{"tokenId":"t1","title":"Subject marker","note":"が marks the subject or the thing being noticed."}]})");

  // A token with only id, state, source and role set shows the defaults: empty strings, zero
  // spans, empty arrays, null lemma, reading and conjugation, and an empty confidence.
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

// The raw line keeps its invisible prefix and trailing ideographic space, and spans count from it,
// so 猫 starts at 1. Overwriting cueToken and comparing the whole JSON shows it is the only
// difference between the two results.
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
  // These match SubtitleText::parse refusals: empty, blank, over 500 characters and containing
  // NUL.
  const std::string lines[] = {"", " \u200b ", std::string(501, 'a'), std::string("猫\0", 4)};
  for (const auto& line : lines) {
    auto got = analyze_line(line, "cue", fixture_dictionary());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), AppError::InvalidImport);
  }
}

// Builds an analyser token by hand. Its label is grammar for Grammar tokens and noun otherwise,
// whatever the details say, which is the label a joined token is checked to keep.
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
    // A lone んだ or んです grammar token gets the explanatory note, and with no reading given, んです
    // reads as its own surface.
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
    // 静 and な become one token spanning 0 to 2, with the lemma from 静's base form and the noun
    // label of the first token.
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
    // word and ending are the two analyser surfaces, type the ending's fifth feature field, and
    // lemma the expected result.
    struct Case {
      std::string word, ending, type;
      O lemma;
    };
    // A folded word without base form gets the table's dictionary form, even where it is not
    // the real one, and none when nothing is left before the ending.
    const Case cases[] = {{"行か", "なかった", "特殊・ナイ", "行かる"},
                          {"", "なかった", "特殊・ナイ", N},
                          {"食べ", "ます", "特殊・マス", "食べる"}};
    // Each pair folds into one token. With no base form the lemma in these cases is the stem plus
    // る, so 行か gives 行かる and 食べ gives 食べる, while an empty stem gives no lemma.
    for (const auto& c : cases) {
      auto b = analyze_tokens({morph(c.word, K::Word, {"動詞", "自立", "*", "*", "一段"}, N, N, 0, 2),
                               morph(c.ending, K::Grammar, {"助動詞", "*", "*", "*", c.type}, N, N, 2, 6)},
                              c.word + c.ending, "c", dict);
      ASSERT_EQ(b.tokens.size(), 1u) << c.word;
      EXPECT_EQ(b.tokens[0].lemma, c.lemma) << c.word;
    }
  }
}

// Keys come in order without repeats: base form, surface, then shorter forms cut from the end of
// the surface, and the reading only for a kana surface. So 食べなかった gives 食べる, 食べなかった, 食べ, 食べなかっ but
// not たべ, and 会える with an equal base gives one key. A blank surface gives no keys, while a leading
// space is kept verbatim.
TEST(LineAnalysisTest, LookupKeysInOrder) {
  struct Case {
    std::string surface;
    O base, reading;
    Strings keys;
  };
  const Case cases[] = {
      // The reading is a key only for a kana surface.
      {"食べなかった", "食べる", "たべ", {"食べる", "食べなかった", "食べ", "食べなかっ"}},
      {"会える", "会える", "あえる", {"会える"}},
      {"カード", "カード", "かーど", {"カード", "かーど"}},
      {"静かな", N, N, {"静かな", "静か"}},
      {"な", N, N, {"な"}},
      {"た", N, N, {"た"}},
      {"学生です", N, N, {"学生です"}},
      {"猫", "猫", "ねこ", {"猫"}},
      {"行きました", N, N, {"行きました", "行き", "行きまし"}},
      {" ", N, "\u3000", {}},
      {" 猫", N, N, {" 猫"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictionary_lookup_keys(c.surface, c.base, c.reading), c.keys) << c.surface;
}

// Expected JSON is built serially first. Then four threads run every line fifty times through the
// default dictionary, each counting mismatches only in its own slot, so the counters need no
// locking.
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

// One word of a real line on the full dictionary, found by its surface.
struct RealWord {
  std::string surface;
  O lemma, reading;
  std::string pos;
  O conjugation;
  bool cardable;
  O first_meaning = N;  // none: not checked
};
// The note on the word with this surface; an empty title: the word has no note.
struct RealNote {
  std::string surface, title;
};
// Words and notes are found by surface, not position, so only the chosen words are checked and
// their order does not matter.
struct RealLine {
  std::string line;
  std::vector<RealWord> words;
  std::vector<RealNote> notes;
};

// Everyday anime lines on the embedded JMdict: lemma, reading, label and cardability of the
// words a learner looks at, the notes, and none of the wrong matches the rules once made.
TEST(LineAnalysisTest, RealLinesOnTheEmbeddedDictionary) {
  // On the small fixture these words are missing, so the key count decides whether the test runs.
  if (japanese::dictionary_index().key_count() < 1000) GTEST_SKIP() << "built with the fixture dictionary";
  const std::string progressive = "progressive or continuing state";
  const RealLine lines[] = {
      {"私たち、きっとまた会えるよね。",
       {{"私たち", "私たち", "わたしたち", "phrase", N, true},
        {"また", "また", "また", "adverb", N, true, "again; once more; once again"},
        {"会える", "会う", "あう", "verb", N, true, "to meet; to encounter; to see"}},
       {}},
      {"見に行きたかったんだけど",
       {{"見", "見る", "みる", "verb", N, true},
        {"行きたかった", "行く", "いく", "verb", "want to", true},
        {"んだ", N, "んだ", "grammar", N, false}},
       {{"んだ", "Explanatory ending"}}},
      {"受け継いだものだ", {{"受け継いだ", "受け継ぐ", "うけつぐ", "verb", "past", true}}, {}},
      {"待っていました",
       {{"待っていました", "待つ", "まつ", "verb", progressive, true, "to wait"}},
       {{"待っていました", "Progressive form"}}},
      {"教えてくれなかった",
       {{"教え", "教える", "おしえる", "verb", N, true},
        {"くれなかった", "くれる", "くれる", "verb", "negative past", true}},
       {{"くれなかった", "Negative past"}}},
      {"逃げるんじゃない",
       {{"逃げる", "逃げる", "にげる", "verb", N, true}, {"ない", "ない", "ない", "grammar", "negative", false}},
       {}},
      {"前にも言ったでしょ",
       {{"前", "前", "まえ", "noun", N, true}, {"言った", "言う", "いう", "verb", "past", true}},
       {{"に", "Direction or time marker"}, {"も", "Also marker"}}},
      {"彼はもう来ない",
       {{"彼", "彼", "かれ", "noun", N, true, "he; him"}, {"来ない", "来る", "くる", "verb", "negative", true}},
       {{"来ない", "Negative"}}},
      {"雨が降ってた", {{"降ってた", "降る", "ふる", "verb", progressive, true}}, {}},
      {"あなたが好きだ",
       {{"あなた", "あなた", "あなた", "noun", N, false}, {"好き", "好き", "すき", "noun", N, true}},
       {{"あなた", ""}, {"だ", ""}}},
      {"そんなこと、できるわけないだろう。",
       {{"こと", "こと", "こと", "grammar", N, false}, {"できる", "できる", "できる", "verb", N, true}},
       {}},
      {"手紙を読んだ", {{"読んだ", "読む", "よむ", "verb", "past", true}}, {{"を", "Object marker"}}},
      {"本を読んでいる",
       {{"本", "本", "ほん", "noun", N, true}, {"読んでいる", "読む", "よむ", "verb", progressive, true}},
       {{"読んでいる", "Progressive form"}}},
      {"行きませんでした", {{"行きませんでした", "行く", "いく", "verb", "negative past", true}}, {}},
      // IPADIC cuts たん+だ here; a compound never ends in an auxiliary unless it is a set phrase.
      {"ずっと待ってたんだよ。", {{"待っ", "待つ", "まつ", "verb", N, true}}, {}},
      // A verb with its endings is a set phrase only when said on its own.
      {"どうすればいいの？", {{"すれ", "する", "する", "verb", N, true}}, {}},
      {"いただきます！", {{"いただきます", "頂きます", "いただきます", "phrase", N, true}}, {}},
      {"知らないよ", {{"知らない", "知る", "しる", "verb", "negative", true}}, {}},
      {"あの日のことは、今でも覚えてる。", {{"今でも", "今でも", "いまでも", "phrase", N, true}}, {}},
      // たら is the conditional of た, not a past.
      {"雨が降ったら、家にいよう。", {{"降っ", "降る", "ふる", "verb", N, true}}, {}},
      // Lines that were right before stay right.
      {"何も食べなかった。",
       {{"食べなかった", "食べる", "たべる", "verb", "negative past", true, "to eat"}},
       {{"食べなかった", "Negative past"}}},
      {"彼は書かれなかった手紙を探している。",
       {{"書かれなかった", "書く", "かく", "verb", "potential or passive, negative past", true},
        {"探している", "探す", "さがす", "verb", progressive, true}},
       {{"書かれなかった", "Potential or passive negative past"}}},
      {"走っている", {{"走っている", "走る", "はしる", "verb", progressive, true}}, {}},
      {"私は学生です。",
       {{"学生", "学生", "がくせい", "noun", N, true}, {"です", "です", "です", "grammar", N, false}},
       {{"は", "Topic marker"}, {"です", ""}}},
      {"昨日、東京に行きました。",
       {{"東京", "東京", "とうきょう", "noun", N, true}, {"行きました", "行く", "いく", "verb", "polite past", true}},
       {{"行きました", "Polite verb form"}}},
      {"ありがとう", {{"ありがとう", "ありがとう", "ありがとう", "interjection", N, true, "thank you; thanks"}}, {}},
      {"すみません、道に迷ってしまいました。",
       {{"すみません", "すみません", "すみません", "interjection", N, true},
        {"迷っ", "迷う", "まよう", "verb", N, true},
        {"しまいました", "しまう", "しまう", "verb", "polite past", true}},
       {}},
      {"ありがとうございました", {{"ありがとうございました", "有難うございました", "ありがとうございました", "phrase", N, true}}, {}},
      {"遅刻するよ", {{"する", "する", "する", "verb", N, true, "to do; to carry out; to perform"}}, {}},
      // Particle notes follow the particle's class.
      {"行くの？", {{"行く", "行く", "いく", "verb", N, true}}, {{"の", ""}}},
      {"静かにしろ", {{"静か", "静か", "しずか", "noun", N, true}}, {{"に", ""}}},
      {"心配しないで", {{"しない", "する", "する", "verb", "negative", true}}, {{"で", ""}}},
      {"先生の本", {}, {{"の", "Noun linker"}}},
      // Every part of speech is English.
      {"えーと、いや、違う",
       {{"えーと", "えーと", "えーと", "filler", N, true}, {"いや", "いや", "いや", "conjunction", N, false}},
       {}},
  };
  // These are checked against every token of every line, not only the listed words: no hint may
  // contain a listed meaning as a substring, and no token may have a listed surface.
  const std::string wrong_meanings[] = {"to dress", "base hit", "trash", "body", "to continue",
                                        "bye then", "zither", "groin", "to descend", "if so"};
  const std::string wrong_words[] = {"たんだ", "だもの", "ていました", "てくれなかった", "んじゃない", "んじゃ"};
  for (const auto& want : lines) {
    SCOPED_TRACE(want.line);
    auto got = analyze_line(want.line, "cue");
    ASSERT_TRUE(got.ok());
    // Returns the first token with this surface, so a repeated surface is checked only at its
    // first occurrence. A miss returns nullptr, which the following ASSERT turns into a failure.
    auto token = [&](const std::string& surface) -> const SubtitleToken* {
      for (const auto& t : got->tokens)
        if (t.surface == surface) return &t;
      return nullptr;
    };
    for (const auto& t : got->tokens) {
      SCOPED_TRACE(t.surface);
      // at(0) throws if a token has no label. Each character must be a lowercase ASCII letter,
      // which keeps Japanese names out.
      for (char c : t.part_of_speech.at(0)) EXPECT_TRUE(c >= 'a' && c <= 'z');
      for (const auto& wrong : wrong_words) EXPECT_NE(t.surface, wrong);
      for (const auto& hint : t.meaning_hints)
        for (const auto& wrong : wrong_meanings) EXPECT_EQ(hint.find(wrong), std::string::npos) << hint;
    }
    for (const auto& w : want.words) {
      SCOPED_TRACE(w.surface);
      const SubtitleToken* t = token(w.surface);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->lemma, w.lemma);
      EXPECT_EQ(t->reading, w.reading);
      EXPECT_EQ(t->part_of_speech, Strings{w.pos});
      EXPECT_EQ(t->conjugation, w.conjugation);
      EXPECT_EQ(t->cardable, w.cardable);
      // Only a cardable word must be high; for other words confidence is compared with itself, so
      // nothing is checked.
      EXPECT_EQ(t->confidence, w.cardable ? "high" : t->confidence);
      if (w.first_meaning) {
        ASSERT_FALSE(t->meaning_hints.empty());
        EXPECT_EQ(t->meaning_hints.front(), *w.first_meaning);
      }
    }
    for (const auto& n : want.notes) {
      SCOPED_TRACE(n.surface);
      const SubtitleToken* t = token(n.surface);
      ASSERT_NE(t, nullptr);
      // The title stays empty unless a note points at the token, and the last matching note wins,
      // so an empty expected title asserts the token has no note.
      std::string title;
      for (const auto& note : got->grammar_notes)
        if (note.token_id == t->id) title = note.title;
      EXPECT_EQ(title, n.title);
    }
  }
}

}  // namespace
}  // namespace yarno::line_analysis
