// Official review sessions on a database filled by the sync store: building a session and its
// rows, the attempt's 30-minute life and its counters, the prompt record, continuing,
// finishing and retiring a session, the data check and the posts that hold items back.

#include "database/official_sessions.hpp"

#include "app/official_review_json.hpp"
#include "database/official_attempts.hpp"
#include "official_review_support.hpp"

namespace yarno::database {
namespace {

using testing::kKanji;
using testing::review_settings;
using testing::sync_time;
using Ordering = OfficialReviewOrdering;

// Each test starts from the four-fixture database synced at 09:55.
class OfficialSessions : public testing::OfficialReviewTest {
 protected:
  void SetUp() override { seed(); }
};

// Batch 3 under Available takes the three earliest items, kanji, vocabulary and radical, and
// leaves out the kana word due at 09:30.
TEST_F(OfficialSessions, ABatchBecomesASessionWithItsItemsAndPromptsInOrder) {
  ReviewPrompt first = start(review_settings(3, Ordering::Available, true));
  const std::string session = session_uid();
  EXPECT_EQ(rows("SELECT batch_size,ordering,started_at,finished_at,pronunciation_audio_enabled "
                 "FROM official_review_sessions"),
            std::vector<std::string>{"3|available|2026-03-01T10:00:00+00:00|<null>|1"});
  EXPECT_EQ(rows("SELECT subject_uid,position FROM official_review_session_items ORDER BY position"),
            (std::vector<std::string>{"official-80463006|0", "official-80463007|1", "official-80463008|2"}));
  // Three meanings come first, then readings for the kanji and the vocabulary only. The radical
  // has no reading prompt, which gives five prompts.
  EXPECT_EQ(prompt_rows(), (std::vector<std::string>{
                               "official-80463006|meaning|0|pending|0", "official-80463007|meaning|1|pending|0",
                               "official-80463008|meaning|2|pending|0", "official-80463006|reading|3|pending|0",
                               "official-80463007|reading|4|pending|0"}));
  // remaining is 4 although the batch holds 3 items, because it counts every due item, as the
  // held-back test below also shows. batchPrompts counts the 5 prompts.
  EXPECT_EQ(json::write(app::review_prompt_json(first)),
            R"({"attemptId":")" + first.attempt_id +
                R"(","owner":"wanikani","sourceLabel":"WaniKani · official review","characters":"一",)"
                R"("characterImage":null,"subjectType":"kanji","question":"meaning","remaining":4,"batchPrompts":5,"batchPromptsComplete":0,)"
                R"("ordering":"available","sessionSettings":{"batchSize":3,"ordering":"available",)"
                R"("pronunciationAudioEnabled":true}})");
  // The single attempt is for the first prompt. It expires 30 minutes after 10:00, is unconsumed
  // and is tied to this session.
  EXPECT_EQ(rows("SELECT owner,subject_uid,question,expires_at,consumed_at,session_uid='" + session +
                 "' FROM review_attempts"),
            std::vector<std::string>{"wanikani|official-80463006|meaning|2026-03-01T10:30:00+00:00|<null>|1"});
  EXPECT_EQ(rows("SELECT incorrect_meaning,incorrect_reading FROM official_review_progress WHERE attempt_uid='" +
                 first.attempt_id + "'"),
            std::vector<std::string>{"0|0"});
  // Handing out the prompt opened a study-time segment at 10:00.
  EXPECT_EQ(rows("SELECT activity,started_at,last_active_at FROM study_time_segments"),
            std::vector<std::string>{"wanikani|2026-03-01T10:00:00+00:00|2026-03-01T10:00:00+00:00"});
}

// Asking again at +4 min and at +29:59 returns the same attempt and creates no new attempt row.
TEST_F(OfficialSessions, TheSameLiveAttemptComesBackWithinThirtyMinutes) {
  ReviewPrompt first = start();
  auto again = prompt(std::nullopt, 240);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->attempt_id, first.attempt_id);
  // Study time is recorded on every prompt handed out: the 10:00 segment is extended.
  EXPECT_EQ(rows("SELECT started_at,last_active_at FROM study_time_segments"),
            std::vector<std::string>{"2026-03-01T10:00:00+00:00|2026-03-01T10:04:00+00:00"});
  auto last = prompt(std::nullopt, 29 * 60 + 59);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->attempt_id, first.attempt_id);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts"), 1);
  // Answering at 10:29:59 still works: the attempt lives until 10:30:00.
  auto step = answer_official(db(), first.attempt_id, "One", sync_time(29 * 60 + 59));
  EXPECT_TRUE(step.ok());
}

// The kanji meaning prompt's miss count is set to 2. At exactly +30 min the answer is refused,
// since the attempt's life ends at 10:30:00.
TEST_F(OfficialSessions, AnExpiredAttemptIsReplacedWithCountersSeededFromItsPrompt) {
  ReviewPrompt first = start();
  exec("UPDATE official_review_session_prompts SET incorrect_count=2 WHERE question='meaning' "
       "AND subject_uid='official-80463006'");
  auto late = answer_official(db(), first.attempt_id, "One", sync_time(30 * 60));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), AppError::InvalidReviewAttempt);

  // A prompt at that moment deletes the old attempt and creates one expiring at 11:00, with its
  // meaning counter seeded from the prompt's 2.
  auto replaced = prompt(std::nullopt, 30 * 60);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->attempt_id, first.attempt_id);
  EXPECT_EQ(replaced->question, "meaning");
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE uid='" + first.attempt_id + "'"), 0);
  EXPECT_EQ(rows("SELECT incorrect_meaning,incorrect_reading,expires_at FROM official_review_progress p "
                 "JOIN review_attempts r ON r.uid=p.attempt_uid"),
            std::vector<std::string>{"2|0|2026-03-01T11:00:00+00:00"});

  // A reading prompt's count goes to the reading counter.
  const std::string session = session_uid();
  // Built directly inside a transaction: the vocabulary reading prompt's count of 3 lands in the
  // reading counter. The prompt carries the ordering and the remaining count of 9 that it was
  // given.
  auto reading = database_->in_transaction([&](Connection& c) -> Result<ReviewPrompt> {
    YARNO_TRY(c.execute("UPDATE official_review_session_prompts SET incorrect_count=3 WHERE question='reading' "
                        "AND subject_uid='official-80463007'"));
    return create_official_attempt_for(c, session, "official-80463007", "一つ", std::string("vocabulary"), "reading",
                                       Ordering::Shuffled, 9, sync_time(1900));
  });
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(rows("SELECT incorrect_meaning,incorrect_reading FROM official_review_progress WHERE attempt_uid='" +
                 reading->attempt_id + "'"),
            std::vector<std::string>{"0|3"});
  // The prompt shows the ordering it was given; batch size and audio come from the session row.
  EXPECT_EQ(reading->ordering, Ordering::Shuffled);
  // Batch size 20 and audio on come from the session row, which was started with the default
  // settings.
  EXPECT_EQ(reading->session_settings, review_settings(20, Ordering::Shuffled, true));
  EXPECT_EQ(reading->remaining, 9u);
}

// A request with other settings continues the open session and reports its stored settings: batch
// 3, Available, audio on. No second session is made.
TEST_F(OfficialSessions, ASettingsRequestKeepsTheOpenSessionsOwnSettings) {
  start(review_settings(3, Ordering::Available, true));
  auto continued = prompt(review_settings(50, Ordering::Shuffled, false), 60);
  ASSERT_TRUE(continued && continued->session_settings);
  EXPECT_EQ(*continued->session_settings, review_settings(3, Ordering::Available, true));
  EXPECT_EQ(continued->ordering, Ordering::Available);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_sessions"), 1);
}

TEST_F(OfficialSessions, NothingToAskAnswersNone) {
  // No settings and no open session: none, though items are due.
  EXPECT_FALSE(prompt(std::nullopt));
  EXPECT_EQ(count("SELECT count(*) FROM official_review_sessions"), 0);
  // Settings and nothing due: none, and expired attempts still go.
  seed({});
  // A native attempt that expired at 09:00 is removed even though no prompt results.
  exec("INSERT INTO review_attempts(uid,owner,subject_uid,question,expires_at) VALUES"
       "('0195a3c2-0000-7000-8000-000000000001','native_fsrs','x','meaning','2026-03-01T09:00:00+00:00')");
  EXPECT_FALSE(prompt(review_settings()));
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_sessions"), 0);
  // No session and no study time are recorded when nothing is asked.
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments"), 0);
}

// The resync at +120 s moves the kanji's due time past the session start. The next request at +180
// s retires the old session, finished at 10:03, deletes its items, prompts and attempt, and builds
// a new session.
TEST_F(OfficialSessions, AMovedItemRetiresTheSessionAndANewOneIsBuiltAtOnce) {
  ReviewPrompt first = start(review_settings(4));
  const std::string old_session = session_uid();
  // A newer sync moved the kanji to one second after the session began.
  auto resync = testing::review_sync();
  resync.due[0].available_at = "2026-03-01T10:00:01+00:00";
  sync_ok(resync, sync_time(120));

  auto fresh = prompt(review_settings(4), 180);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->attempt_id, first.attempt_id);
  EXPECT_EQ(rows("SELECT uid='" + old_session + "',finished_at FROM official_review_sessions ORDER BY started_at"),
            (std::vector<std::string>{"1|2026-03-01T10:03:00+00:00", "0|<null>"}));
  EXPECT_EQ(count("SELECT count(*) FROM official_review_session_items WHERE session_uid='" + old_session + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_session_prompts WHERE session_uid='" + old_session + "'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE uid='" + first.attempt_id + "'"), 0);
  // The new session takes the kanji again, last by its new time: it is due at 10:03.
  EXPECT_EQ(rows("SELECT subject_uid FROM official_review_session_items WHERE session_uid='" + session_uid() +
                 "' ORDER BY position"),
            (std::vector<std::string>{"official-80463007", "official-80463008", "official-80463009",
                                      "official-80463006"}));
}

// With every prompt forced complete, a request at +60 s finds nothing pending, marks the session
// finished at 10:01 and returns none.
TEST_F(OfficialSessions, ASessionWithNothingPendingIsFinishedNotContinued) {
  start(review_settings(2));
  exec("UPDATE official_review_session_prompts SET state='complete'");
  EXPECT_FALSE(prompt(std::nullopt, 60));
  EXPECT_EQ(rows("SELECT finished_at FROM official_review_sessions"),
            std::vector<std::string>{"2026-03-01T10:01:00+00:00"});
  // Its rows stay.
  EXPECT_EQ(count("SELECT count(*) FROM official_review_session_prompts"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_session_items"), 2);
}

// A missing mnemonic on the kana word, which is due and in the batch, makes every prompt request
// fail with FreshSyncRequired.
TEST_F(OfficialSessions, AnItemWithoutItsAnswerDataBlocksEveryRequest) {
  start();
  exec("UPDATE wanikani_assignments SET meaning_mnemonic=NULL WHERE external_assignment_id=80463009");
  const std::string attempt = text("SELECT uid FROM review_attempts");
  auto blocked = official_prompt_inner(db(), sync_time(60), review_settings());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), AppError::FreshSyncRequired);
  // An answer checks only its own item.
  exec("UPDATE wanikani_assignments SET level=NULL WHERE external_assignment_id=80463006");
  auto answer = answer_official(db(), attempt, "One", sync_time(60));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), AppError::FreshSyncRequired);
  // Restored, so the next check sees only the kana word's gap.
  exec("UPDATE wanikani_assignments SET level=1 WHERE external_assignment_id=80463006");
  // Not due yet: no block.
  exec("UPDATE wanikani_assignments SET available_at='2026-03-02T00:00:00+00:00' WHERE external_assignment_id=80463009");
  // Moved to a later day, the incomplete kana word is no longer due, and the request succeeds.
  EXPECT_TRUE(official_prompt_inner(db(), sync_time(60), review_settings()).ok());
}

// Pending and ambiguous posts hold the kanji and the radical out of the batch. A rejected post
// does not, so the vocabulary stays in, and remaining still counts all 4 due items.
TEST_F(OfficialSessions, ItemsHeldByAPostAreLeftOutButStillCounted) {
  add_post("0195a3c2-0000-7000-8000-0000000000a1", kKanji, "2026-03-01T09:50:00+00:00", "pending");
  add_post("0195a3c2-0000-7000-8000-0000000000a2", testing::kRadical, "2026-03-01T09:50:00+00:00", "ambiguous");
  add_post("0195a3c2-0000-7000-8000-0000000000a3", testing::kVocabulary, "2026-03-01T09:50:00+00:00", "rejected");
  ReviewPrompt first = start();
  EXPECT_EQ(first.remaining, 4u);
  EXPECT_EQ(rows("SELECT subject_uid FROM official_review_session_items ORDER BY position"),
            (std::vector<std::string>{"official-80463007", "official-80463009"}));
}

// official_session_progress gives (all prompts, complete prompts). That is 4 and 0 for the
// two-item batch, 4 and 1 after one prompt is marked complete, and 0 and 0 for an unknown session.
TEST_F(OfficialSessions, ProgressCountsEveryPromptAndTheCompleteOnes) {
  start(review_settings(2));
  const std::string session = session_uid();
  auto progress = [&] {
    std::pair<std::uint32_t, std::uint32_t> out;
    (void)database_->with_connection([&](Connection& c) -> Status {
      out = official_session_progress(c, session).value();
      return {};
    });
    return out;
  };
  EXPECT_EQ(progress(), (std::pair<std::uint32_t, std::uint32_t>{4, 0}));
  exec("UPDATE official_review_session_prompts SET state='complete' WHERE position=1");
  EXPECT_EQ(progress(), (std::pair<std::uint32_t, std::uint32_t>{4, 1}));
  std::pair<std::uint32_t, std::uint32_t> none;
  (void)database_->with_connection([&](Connection& c) -> Status {
    none = official_session_progress(c, "no-such-session").value();
    return {};
  });
  EXPECT_EQ(none, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
}

}  // namespace
}  // namespace yarno::database
