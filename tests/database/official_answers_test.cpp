// Answering official questions on a database filled by the sync store: exact judging, the
// length rule, Next and Submit with their counts, the requeue of a missed question and its
// slot, the help after a miss, and failures that leave nothing behind.

#include "database/official_answers.hpp"

#include "app/official_review_json.hpp"
#include "official_review_support.hpp"

namespace yarno::database {
namespace {

using testing::kKanji;
using testing::review_settings;
using testing::sync_time;
using Ordering = OfficialReviewOrdering;

// Tests `answer_official` on a database filled from the sync store's JSON fixtures through the
// `OfficialReviewTest` fixture. Each answer yields either `OfficialAnswerNext`, holding the next
// prompt and the help after a miss, or `OfficialAnswerSubmit`, holding the outbox row once an
// item's last question is right. The fixture's `next`, `submit` and `answer` helpers wrap
// `answer_official`. The tests call it directly only where they expect a failure. Failure cases
// compare `dump()`, the study-time segments and the prompt rows before and after, so a refused
// answer must leave all of them unchanged. `requeue_slot` is tested on its own as a function from
// the session, item, question, miss count and the other pending prompts to an index.
class OfficialAnswers : public testing::OfficialReviewTest {
 protected:
  // A session of the one fixture item, at its `question` ("reading" after a right meaning).
  ReviewPrompt asking(const std::string& fixture, const std::string& question) {
    // Seeds only the named fixture and starts a session with `review_settings(1)`, so the session
    // holds that one item.
    seed({fixture});
    ReviewPrompt first = start(review_settings(1));
    if (question == "meaning") return first;
    // The first stored meaning is a right answer, and answering it moves the session on to the
    // reading.
    const std::string meaning = text("SELECT json_extract(meaning,'$[0]') FROM wanikani_assignments");
    return next(first.attempt_id, meaning).next_prompt;
  }
};

TEST_F(OfficialAnswers, JudgingIsExactAfterNormalising) {
  struct Case {
    const char* name;
    const char* fixture;
    const char* question;
    std::string answer;
    bool correct;
    std::optional<bool> ordinary_miss;
  };
  // `ordinary_miss` is empty for right answers. It is false for a refused auxiliary meaning and
  // true for every other miss.
  const std::vector<Case> cases = {
      {"blanks and letter case", "vocabulary.json", "meaning", "  ONE \t  thing ", true, std::nullopt},
      {"the stored meaning", "kanji.json", "meaning", "One", true, std::nullopt},
      {"an accepted auxiliary meaning", "kanji.json", "meaning", "1", true, std::nullopt},
      {"a refused auxiliary meaning", "kanji.json", "meaning", "ground", false, false},
      {"a learner's synonym", "vocabulary.json", "meaning", "Single Thing", true, std::nullopt},
      {"a hidden material's synonym", "kana_vocabulary.json", "meaning", "cheers", false, true},
      {"a kana word's whitelisted meaning", "kana_vocabulary.json", "meaning", "thanks", true, std::nullopt},
      {"a meaning that is not there", "kanji.json", "meaning", "Uno", false, true},
      {"a typo", "kanji.json", "meaning", "Onw", false, true},
      {"the reading in hiragana", "kanji.json", "reading", "いち", true, std::nullopt},
      {"another accepted reading", "kanji.json", "reading", "いつ", true, std::nullopt},
      {"a reading that is not accepted", "kanji.json", "reading", "ひと", false, true},
      {"romaji", "kanji.json", "reading", "ichi", false, true},
      {"katakana", "kanji.json", "reading", "イチ", false, true},
      {"a meaning given to a reading question", "vocabulary.json", "reading", "one thing", false, true},
  };
  for (const Case& c : cases) {
    ReviewPrompt prompt = asking(c.fixture, c.question);
    ASSERT_EQ(prompt.question, c.question) << c.name;
    auto step = answer(prompt.attempt_id, c.answer);
    // A right answer to the item's last open question ends the item, as with the kana word that
    // has no reading. Then only correctness is checked.
    if (std::holds_alternative<OfficialAnswerSubmit>(step)) {
      EXPECT_TRUE(c.correct) << c.name;
      continue;
    }
    const auto& next_step = std::get<OfficialAnswerNext>(step);
    EXPECT_EQ(next_step.correct, c.correct) << c.name;
    EXPECT_EQ(next_step.ordinary_miss, c.ordinary_miss) << c.name;
    EXPECT_EQ(next_step.answered_question, c.question) << c.name;
    // Help is given exactly when the answer was wrong.
    EXPECT_EQ(next_step.incorrect_help.has_value(), !c.correct) << c.name;
  }
}

TEST_F(OfficialAnswers, AnswersAreBoundedAsTyped) {
  ReviewPrompt prompt = asking("kanji.json", "meaning");
  struct Case {
    const char* name;
    std::string answer;
    bool accepted;
  };
  const std::string long_word(256, 'x');
  // "Blank" includes U+3000, which counts as a blank here. The 250 letters with 10 spaces come to
  // 260 as typed, so they are refused even though judging would trim the spaces. 256 kana take 768
  // bytes and are accepted, so the limit counts characters.
  const std::vector<Case> cases = {
      {"blank", "   \u3000 ", false},
      {"empty", "", false},
      {"257 letters", std::string(257, 'x'), false},
      {"250 letters and 10 spaces", std::string(250, 'x') + std::string(10, ' '), false},
      {"256 kana", [] { std::string s; for (int i = 0; i < 256; ++i) s += "い"; return s; }(), true},
      {"256 letters", long_word, true},
  };
  // Refused answers do not consume the attempt, so the first accepted case can still use the
  // original prompt. Each accepted (wrong) answer then moves on to a fresh attempt.
  for (const Case& c : cases) {
    auto step = answer_official(db(), prompt.attempt_id, c.answer, sync_time(1));
    if (c.accepted) {
      ASSERT_TRUE(step.ok()) << c.name;
      prompt = std::get<OfficialAnswerNext>(*step).next_prompt;
    } else {
      ASSERT_FALSE(step.ok()) << c.name;
      EXPECT_EQ(step.error(), AppError::InvalidAnswer) << c.name;
    }
  }
}

TEST_F(OfficialAnswers, AnAttemptIsAnsweredOnce) {
  ReviewPrompt prompt = asking("kanji.json", "meaning");
  next(prompt.attempt_id, "One");
  const auto before = dump();
  auto again = answer_official(db(), prompt.attempt_id, "One", sync_time(2));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), AppError::InvalidReviewAttempt);
  // The refused second answer changes nothing in the database.
  EXPECT_EQ(dump(), before);
  auto unknown = answer_official(db(), "0195a3c2-0000-7000-8000-00000000ffff", "One", sync_time(2));
  ASSERT_FALSE(unknown.ok());
  // An attempt uid that was never issued gets the same error as a consumed one.
  EXPECT_EQ(unknown.error(), AppError::InvalidReviewAttempt);
}

TEST_F(OfficialAnswers, AnItemIsSubmittedWithTheCountsOfItsPrompts) {
  // Kanji: one miss on the meaning, two on the reading. With one other prompt a missed one
  // goes to the end; with none it is asked again at once.
  ReviewPrompt prompt = asking("kanji.json", "meaning");
  // The missed meaning has one other prompt pending, the reading, so it goes after it.
  OfficialAnswerNext miss = next(prompt.attempt_id, "Uno");
  EXPECT_EQ(miss.accepted_answer, "One");
  EXPECT_EQ(miss.answered_question, "meaning");
  EXPECT_EQ(miss.next_prompt.question, "reading");
  // With only the meaning pending, the missed reading queues behind it.
  OfficialAnswerNext wrong = next(miss.next_prompt.attempt_id, "ichi", 2);
  EXPECT_EQ(wrong.accepted_answer, "いち");
  EXPECT_EQ(wrong.answered_question, "reading");
  EXPECT_EQ(wrong.next_prompt.question, "meaning");
  // Completing the meaning counts as one finished prompt of the batch.
  OfficialAnswerNext right = next(wrong.next_prompt.attempt_id, "one", 3);
  EXPECT_TRUE(right.correct);
  EXPECT_EQ(right.next_prompt.question, "reading");
  EXPECT_EQ(right.next_prompt.batch_prompts_complete, 1u);
  // No other prompt is pending, so the missed reading is asked again at once.
  wrong = next(right.next_prompt.attempt_id, "ひと", 4);
  EXPECT_EQ(wrong.next_prompt.question, "reading");
  OfficialAnswerSubmit done = submit(wrong.next_prompt.attempt_id, "いつ", 5);
  // The answer given was いつ, but the receipt shows the primary reading いち.
  EXPECT_EQ(done.accepted_answer, "いち");
  EXPECT_EQ(done.pending.assignment_id, kKanji);
  EXPECT_EQ(done.pending.incorrect_meaning, 1u);
  EXPECT_EQ(done.pending.incorrect_reading, 2u);
  // The outbox row carries the time of the submitting answer, five seconds after the sync time.
  EXPECT_EQ(done.pending.created_at, "2026-03-01T10:00:05+00:00");
  EXPECT_EQ(rows("SELECT uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,last_error "
                 "FROM official_review_outbox"),
            std::vector<std::string>{done.pending.outbox_uid + "|80463006|1|2|2026-03-01T10:00:05+00:00|pending|<null>"});
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE consumed_at IS NULL"), 0);
  // An item without a reading question is submitted on its meaning.
  ReviewPrompt radical = asking("radical.json", "meaning");
  // Radical "Ground" needs no reading, so one right meaning submits it with no misses.
  OfficialAnswerSubmit alone = submit(radical.attempt_id, "Ground");
  EXPECT_EQ(alone.pending.incorrect_meaning, 0u);
  EXPECT_EQ(alone.pending.incorrect_reading, 0u);
  // Study time was recorded with every answer, inside one segment.
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments WHERE activity='wanikani'"), 1);
}

TEST_F(OfficialAnswers, AnEmptyAcceptedListFailsBeforeAnythingIsKept) {
  // The mended order: the accepted answer is taken before the commit, also when completing.
  ReviewPrompt prompt = asking("radical.json", "meaning");
  // Empties the accepted meanings before a miss, so no accepted answer can be taken.
  exec("UPDATE wanikani_assignments SET meaning='[]'");
  const auto before = dump();
  const auto segments = rows("SELECT * FROM study_time_segments");
  auto step = answer_official(db(), prompt.attempt_id, "ground", sync_time(1));
  ASSERT_FALSE(step.ok());
  // The failure is reported as `ProviderUnavailable`, and no outbox row is written.
  EXPECT_EQ(step.error(), AppError::ProviderUnavailable);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(rows("SELECT * FROM study_time_segments"), segments);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_outbox"), 0);
}

TEST_F(OfficialAnswers, AMissGoesBackAFewPlacesAndCompletedPromptsStay) {
  seed();
  // Four items give six prompts, in positions 0 to 5.
  ReviewPrompt first = start(review_settings(4));
  // Prompts: kanji m, vocab m, radical m, kana m, kanji r, vocab r. Answer kanji m right,
  // then miss vocab m.
  OfficialAnswerNext right = next(first.attempt_id, "one");
  OfficialAnswerNext miss = next(right.next_prompt.attempt_id, "two things", 2);
  EXPECT_FALSE(miss.correct);
  // Each prompt row is "subject|question|position|status|misses". The front row is the
  // right-answered kanji meaning, complete at 0.
  auto positions = prompt_rows();
  ASSERT_EQ(positions.size(), 6u);
  EXPECT_EQ(positions.front(), "official-80463006|meaning|0|complete|0");
  // Four others are pending: the missed prompt lands at slot 2 to 4, never right after an own
  // prompt, and every pending position lies above the old maximum of 5.
  std::vector<std::string> pending;
  for (std::size_t i = 1; i < positions.size(); ++i) {
    // `find('|', 18)` skips the 17-character subject and its separator, so the substring starts at
    // the position field.
    EXPECT_GE(std::stoi(positions[i].substr(positions[i].find('|', 18) + 1)), 6) << positions[i];
    pending.push_back(positions[i].substr(0, positions[i].find('|', 18)));
  }
  auto missed = std::find(pending.begin(), pending.end(), "official-80463007|meaning");
  ASSERT_NE(missed, pending.end());
  // Index of the missed prompt within the pending prompts only.
  const auto slot = missed - pending.begin();
  EXPECT_GE(slot, 2);
  // The prompt just ahead of the missed meaning is never the same item's reading.
  EXPECT_NE(pending[static_cast<std::size_t>(slot - 1)], "official-80463007|reading");
  // The requeued prompt keeps its miss count of 1.
  EXPECT_EQ(count("SELECT incorrect_count FROM official_review_session_prompts WHERE question='meaning' "
                  "AND subject_uid='official-80463007'"),
            1);
  EXPECT_EQ(miss.next_prompt.characters, "");
}

TEST(OfficialRequeueSlot, WorkedExamplesAndShortQueues) {
  // Builds the other pending prompts, all as meaning questions.
  auto others = [](std::vector<std::string> subjects) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& s : subjects) out.emplace_back(std::move(s), "meaning");
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> others;
    std::uint32_t count;
    std::size_t expected;
  };
  // With fewer than three others the missed prompt goes to the end. Two others with its own item
  // second give 2, and four others with its own item second give 4. Ten others give 5, within 2 to
  // 8.
  const std::vector<Case> cases = {
      {"ten others of other items", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 1, 5},
      {"its own item second", {"a", "official-7", "c", "d"}, 1, 4},
      {"no others", {}, 1, 0},
      {"one other", {"a"}, 1, 1},
      {"two others", {"a", "official-7"}, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(requeue_slot("sess", "official-7", "meaning", c.count, others(c.others)), c.expected) << c.name;
  // Three or more others: always from 2 to min(n, 8).
  for (std::uint32_t count = 1; count < 50; ++count) {
    const auto slot = requeue_slot("0195a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e", "official-1", "reading", count,
                                   others({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}));
    EXPECT_GE(slot, 2u);
    EXPECT_LE(slot, 8u);
  }
}

TEST_F(OfficialAnswers, HelpAfterAMiss) {
  struct Case {
    const char* name;
    const char* fixture;
    const char* question;
    std::vector<std::string> setup;
    std::string expected;  // the help's JSON
  };
  // These cases cover the following. Missing stored groups are replaced by an "Accepted" group
  // made from the accepted readings. A mnemonic with no segments becomes one text segment. Extra
  // members of a segment are dropped. A reading miss with no reading mnemonic gets an empty
  // mnemonic, and hints never fall back.
  const std::vector<Case> cases = {
      {"accepted group when none is stored; plain mnemonic when no segments", "vocabulary.json", "meaning",
       {"UPDATE wanikani_assignments SET reading_groups='[]',meaning_mnemonic_segments='[]',"
        "meaning_hint_segments='[]'"},
       R"({"level":1,"subjectType":"vocabulary","question":"meaning","partsOfSpeech":["numeral"],)"
       R"("meanings":["One Thing"],"readingGroups":[{"category":"accepted","label":"Accepted","readings":["ひとつ"]}],)"
       R"("mnemonic":[{"kind":"text","text":"You have one thing."}],"hint":[],"characterImage":null})"},
      {"a radical has no group; an extra member is ignored", "radical.json", "meaning",
       {"UPDATE wanikani_assignments SET meaning_hint_segments='[{\"kind\":\"radical\",\"extra\":1,\"text\":\"flat\"}]'"},
       R"({"level":1,"subjectType":"radical","question":"meaning","partsOfSpeech":[],"meanings":["Ground"],)"
       R"("readingGroups":[],"mnemonic":[{"kind":"text","text":"This radical consists of a single, horizontal )"
       R"(stroke."}],"hint":[{"kind":"radical","text":"flat"}],"characterImage":null})"},
      {"a reading miss without a reading mnemonic has none; hints have no fallback", "vocabulary.json", "reading",
       {"UPDATE wanikani_assignments SET reading_mnemonic=NULL,reading_mnemonic_segments='[]',"
        "reading_hint_segments='[]',reading_groups='[]'"},
       R"({"level":1,"subjectType":"vocabulary","question":"reading","partsOfSpeech":["numeral"],)"
       R"("meanings":["One Thing"],"readingGroups":[{"category":"accepted","label":"Accepted","readings":["ひとつ"]}],)"
       R"("mnemonic":[],"hint":[],"characterImage":null})"},
  };
  for (const Case& c : cases) {
    ReviewPrompt prompt = asking(c.fixture, c.question);
    // The setup runs after the prompt is issued, so the help reads the stored rows at answer time.
    for (const auto& sql : c.setup) exec(sql);
    OfficialAnswerNext miss = next(prompt.attempt_id, "wrong answer");
    ASSERT_TRUE(miss.incorrect_help) << c.name;
    EXPECT_EQ(json::write(app::incorrect_help_json(*miss.incorrect_help)), c.expected) << c.name;
  }
  // Stored groups pass unchanged.
  ReviewPrompt kanji = asking("kanji.json", "meaning");
  const std::string groups = text("SELECT reading_groups FROM wanikani_assignments");
  OfficialAnswerNext miss = next(kanji.attempt_id, "two");
  // Writing the help's groups back out gives the stored JSON unchanged.
  EXPECT_EQ(json::write(integrations::wanikani::provider::reading_groups_json(miss.incorrect_help->reading_groups)),
            groups);
}

TEST_F(OfficialAnswers, ASegmentWithoutTextRollsTheWholeAnswerBack) {
  ReviewPrompt prompt = asking("kanji.json", "meaning");
  // A text segment without its text makes the miss's help unreadable.
  exec("UPDATE wanikani_assignments SET meaning_mnemonic_segments='[{\"kind\":\"text\"}]'");
  const auto before = dump();
  const auto segments = rows("SELECT * FROM study_time_segments");
  const auto prompts = prompt_rows();
  auto step = answer_official(db(), prompt.attempt_id, "wrong", sync_time(60));
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error(), AppError::ProviderUnavailable);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(rows("SELECT * FROM study_time_segments"), segments);
  // Everything is rolled back, including the requeue and the miss count, and the attempt stays
  // open.
  EXPECT_EQ(prompt_rows(), prompts);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE consumed_at IS NULL"), 1);
}

TEST_F(OfficialAnswers, TheMissCounterHasALimit) {
  ReviewPrompt prompt = asking("kanji.json", "meaning");
  // 4294967295 is the largest 32-bit unsigned value, so one more meaning miss cannot be counted
  // and the answer is refused with `ReviewRetryLimit`.
  exec("UPDATE official_review_progress SET incorrect_meaning=4294967295");
  auto step = answer_official(db(), prompt.attempt_id, "wrong", sync_time(1));
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error(), AppError::ReviewRetryLimit);
}

}  // namespace
}  // namespace yarno::database
