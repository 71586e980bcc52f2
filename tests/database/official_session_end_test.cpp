// The ends of an official session: how a post's outcome is recorded, taking back a wrong
// answer (once, and only this session's), abandoning, recovery of interrupted posts, and that
// a review of own cards leaves answered official attempts in place.

#include "database/official_session_end.hpp"

#include "database/native_cards.hpp"
#include "database/native_reviews.hpp"
#include "official_review_support.hpp"

namespace yarno::database {
namespace {

using testing::kKanji;
using testing::review_settings;
using testing::sync_time;

// Each test starts from the four-fixture database. post_row shows an outbox row as
// status|last_error, with '-' standing for none.
class OfficialSessionEnd : public testing::OfficialReviewTest {
 public:
  void SetUp() override { seed(); }
  std::string post_row(const std::string& uid) {
    return text("SELECT status||'|'||coalesce(last_error,'-') FROM official_review_outbox WHERE uid='" + uid + "'");
  }
};

// For every status, a single kanji assignment with id 123 is synced and a pending post is created
// with c.misses as its first miss count. Only "submitted" closes the assignment at the finish
// time, 10:05, and writes an activity row whose correct flag is true exactly when there were no
// misses. A second finish, or an unknown status, fails with ProviderUnavailable and leaves the
// dump as it was.
TEST_F(OfficialSessionEnd, FinishingRecordsTheStatusItIsGiven) {
  struct Case {
    const char* status;
    std::uint32_t misses;
    std::string closed;    // completed_locally_at of the assignment afterwards
    std::string activity;  // properties of the activity row, or "" for none
  };
  const std::vector<Case> cases = {
      {"submitted", 0, "2026-03-01T10:05:00+00:00", R"({"assignmentId":123,"correct":true})"},
      {"submitted", 1, "2026-03-01T10:05:00+00:00", R"({"assignmentId":123,"correct":false})"},
      {"rejected", 0, "<null>", ""},
      {"ambiguous", 0, "<null>", ""},
  };
  for (const Case& c : cases) {
    fresh_database();
    testing::wk::OfficialSync one;
    one.due = {testing::due_item("kanji.json", 123)};
    sync_ok(one, sync_time(-300));
    PendingOfficialReview pending;
    (void)database_->in_transaction([&](Connection& connection) -> Status {
      // The pending post is created on the transaction's connection, one second after the session
      // start.
      pending = create_official_pending(connection, "no-attempt", 123, c.misses, 0, sync_time(1)).value();
      return {};
    });
    // Finishing at +300 s, which is 10:05, gives the time that both the close and the activity row
    // carry.
    ASSERT_TRUE(finish_official(db(), pending, c.status, sync_time(300)).ok()) << c.status;
    EXPECT_EQ(post_row(pending.outbox_uid), std::string(c.status) + "|-") << c.status;
    EXPECT_EQ(text("SELECT completed_locally_at FROM wanikani_assignments"), c.closed) << c.status;
    auto activity = rows("SELECT properties_json,scheduling_owner,occurred_at FROM activity_events "
                         "WHERE event_type='wanikani_review_submitted'");
    if (c.activity.empty()) {
      EXPECT_TRUE(activity.empty()) << c.status;
    } else {
      EXPECT_EQ(activity, std::vector<std::string>{c.activity + "|wanikani|2026-03-01T10:05:00+00:00"}) << c.status;
    }
    // A second finish of the same post, and an unknown status, change nothing.
    const auto before = dump();
    auto twice = finish_official(db(), pending, "submitted", sync_time(400));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), AppError::ProviderUnavailable);
    auto unknown = finish_official(db(), pending, "timeout", sync_time(400));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), AppError::ProviderUnavailable);
    EXPECT_EQ(dump(), before);
  }
}

// In a two-item session the kanji meaning is missed with "Uno". Undo at +10 s deletes the
// follow-up attempt, resets the prompt's miss count to 0, and hands back a new attempt for the
// same kanji meaning with counters 0|0.
TEST_F(OfficialSessionEnd, UndoRightAfterAMissGivesAFreshAttemptForTheSameQuestion) {
  ReviewPrompt first = start(review_settings(2));
  OfficialAnswerNext miss = next(first.attempt_id, "Uno");
  const std::string follow_up = miss.next_prompt.attempt_id;
  auto undone = undo_official_answer(db(), first.attempt_id, sync_time(10));
  ASSERT_TRUE(undone.ok());
  EXPECT_EQ(undone->question, "meaning");
  EXPECT_EQ(undone->characters, "一");
  EXPECT_NE(undone->attempt_id, first.attempt_id);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE uid='" + follow_up + "'"), 0);
  EXPECT_EQ(count("SELECT incorrect_count FROM official_review_session_prompts WHERE subject_uid='official-80463006' "
                  "AND question='meaning'"),
            0);
  EXPECT_EQ(rows("SELECT incorrect_meaning,incorrect_reading FROM official_review_progress WHERE attempt_uid='" +
                 undone->attempt_id + "'"),
            std::vector<std::string>{"0|0"});
  // The fresh attempt is answered normally.
  EXPECT_TRUE(next(undone->attempt_id, "One", 20).correct);
}

// Each case re-seeds, plays its steps and returns the attempt to undo. Every refusal must be
// InvalidReviewAttempt and must leave the dump, the prompt rows and the attempts exactly as they
// were.
TEST_F(OfficialSessionEnd, RefusedUndos) {
  struct Case {
    const char* name;
    // Answers in a new session of kanji and vocabulary; answers the attempt to undo.
    std::function<std::string(OfficialSessionEnd&)> act;
  };
  const std::vector<Case> cases = {
      {"a correct answer",
       [](OfficialSessionEnd& t) {
         ReviewPrompt p = t.start(review_settings(2));
         t.next(p.attempt_id, "One");
         return p.attempt_id;
       }},
      {"not the latest answer",
       [](OfficialSessionEnd& t) {
         ReviewPrompt p = t.start(review_settings(2));
         OfficialAnswerNext miss = t.next(p.attempt_id, "Uno");
         // A later answer to the follow-up means the miss is no longer the latest answer.
         t.next(miss.next_prompt.attempt_id, "wrong", 2);
         return p.attempt_id;
       }},
      {"an attempt not yet answered", [](OfficialSessionEnd& t) { return t.start(review_settings(2)).attempt_id; }},
      {"an attempt that does not exist",
       [](OfficialSessionEnd& t) {
         t.start(review_settings(2));
         return std::string("0195a3c2-0000-7000-8000-00000000ffff");
       }},
      {"the same answer a second time",
       [](OfficialSessionEnd& t) {
         ReviewPrompt p = t.start(review_settings(2));
         t.next(p.attempt_id, "Uno");
         // The first undo succeeds, so the undo under test is the repeat.
         EXPECT_TRUE(undo_official_answer(t.db(), p.attempt_id, sync_time(5)).ok());
         return p.attempt_id;
       }},
      {"the question was answered right after the miss",
       [](OfficialSessionEnd& t) {
         // A radical-only session with batch 1. After the miss the prompt is forced complete, as
         // if it had been answered right.
         t.seed({"radical.json"});
         ReviewPrompt p = t.start(review_settings(1));
         OfficialAnswerNext miss = t.next(p.attempt_id, "dirt");
         t.exec("UPDATE official_review_session_prompts SET state='complete'");
         (void)miss;
         return p.attempt_id;
       }},
      {"the item's review is queued in this session",
       [](OfficialSessionEnd& t) {
         ReviewPrompt p = t.start(review_settings(2));
         t.next(p.attempt_id, "Uno");
         // A post for the kanji made at 10:00:02, inside this session, blocks undo even though it
         // was rejected.
         t.add_post("0195a3c2-0000-7000-8000-0000000000b1", kKanji, "2026-03-01T10:00:02+00:00", "rejected");
         return p.attempt_id;
       }},
      {"an earlier session's post is still uncertain",
       [](OfficialSessionEnd& t) {
         ReviewPrompt p = t.start(review_settings(2));
         t.next(p.attempt_id, "Uno");
         // A post from the day before that is still ambiguous also blocks undo. Compare the next
         // test, where settled posts do not.
         t.add_post("0195a3c2-0000-7000-8000-0000000000b2", kKanji, "2026-02-28T10:00:00+00:00", "ambiguous");
         return p.attempt_id;
       }},
      {"a finished session",
       [](OfficialSessionEnd& t) {
         ReviewPrompt p = t.start(review_settings(2));
         t.next(p.attempt_id, "Uno");
         t.exec("UPDATE official_review_sessions SET finished_at='2026-03-01T10:00:03+00:00'");
         return p.attempt_id;
       }},
  };
  for (const Case& c : cases) {
    // seed() rebuilds the database for every case; the radical case then re-seeds with its own
    // fixture.
    seed();
    const std::string attempt = c.act(*this);
    const auto before = dump();
    const auto prompts = prompt_rows();
    const auto attempts = rows("SELECT * FROM review_attempts ORDER BY uid");
    auto undone = undo_official_answer(db(), attempt, sync_time(30));
    ASSERT_FALSE(undone.ok()) << c.name;
    EXPECT_EQ(undone.error(), AppError::InvalidReviewAttempt) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
    EXPECT_EQ(prompt_rows(), prompts) << c.name;
    EXPECT_EQ(rows("SELECT * FROM review_attempts ORDER BY uid"), attempts) << c.name;
  }
}

// Earlier-session posts that ended submitted or rejected leave undo open, unlike the ambiguous one
// above.
TEST_F(OfficialSessionEnd, AnEarlierSessionsSettledPostDoesNotBlockUndo) {
  // The kanji was reviewed in the app yesterday and WaniKani took it.
  add_post("0195a3c2-0000-7000-8000-0000000000c1", kKanji, "2026-02-28T10:00:00+00:00", "submitted");
  add_post("0195a3c2-0000-7000-8000-0000000000c2", kKanji, "2026-02-28T11:00:00+00:00", "rejected");
  ReviewPrompt p = start(review_settings(2));
  next(p.attempt_id, "Uno");
  EXPECT_TRUE(undo_official_answer(db(), p.attempt_id, sync_time(10)).ok());
}

// A native card is created an hour before the start. Fetching a native prompt at +5 s must not
// delete the official attempt answered at +1 s, so undo at +10 s still works.
TEST_F(OfficialSessionEnd, AReviewOfOwnCardsKeepsAnsweredOfficialAttemptsForUndo) {
  ASSERT_TRUE(create_native_cards(db(), {{"猫", "ねこ", "cat", std::nullopt, std::nullopt}}, sync_time(-3600)).ok());
  ReviewPrompt p = start(review_settings(2));
  next(p.attempt_id, "Uno");
  auto own = native_prompt(db(), sync_time(5));
  ASSERT_TRUE(own.ok() && own->has_value());
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE uid='" + p.attempt_id + "'"), 1);
  EXPECT_TRUE(undo_official_answer(db(), p.attempt_id, sync_time(10)).ok());
}

// Abandoning at +60 s marks the session finished at 10:01 and deletes its items, prompts,
// provider-owned attempts and progress rows. No assignment is marked completed locally, so the
// items stay due.
TEST_F(OfficialSessionEnd, AbandoningRetiresTheSessionAndLeavesItsItemsOpen) {
  EXPECT_FALSE(*has_open_official_session(db()));
  ReviewPrompt p = start(review_settings(2));
  OfficialAnswerNext right = next(p.attempt_id, "One");
  EXPECT_TRUE(*has_open_official_session(db()));
  ASSERT_TRUE(abandon_official_session(db(), p.attempt_id, sync_time(60)).ok());  // a consumed attempt will do
  EXPECT_EQ(rows("SELECT finished_at FROM official_review_sessions"),
            std::vector<std::string>{"2026-03-01T10:01:00+00:00"});
  EXPECT_EQ(count("SELECT count(*) FROM official_review_session_items"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_session_prompts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE owner='wanikani'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM official_review_progress"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM wanikani_assignments WHERE completed_locally_at IS NOT NULL"), 0);
  EXPECT_FALSE(*has_open_official_session(db()));

  // The session is gone, so its next attempt can no longer abandon it.
  auto again = abandon_official_session(db(), right.next_prompt.attempt_id, sync_time(70));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), AppError::InvalidReviewAttempt);
  // A session that finished on its own cannot be abandoned either.
  ReviewPrompt second = start(review_settings(1), 120);
  // The second session, batch 1 and started at +120 s, is marked finished directly.
  exec("UPDATE official_review_sessions SET finished_at='2026-03-01T10:02:30+00:00' WHERE finished_at IS NULL");
  auto finished = abandon_official_session(db(), second.attempt_id, sync_time(180));
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), AppError::InvalidReviewAttempt);
}

// Recovery turns a pending post that is not listed as in flight into an ambiguous one with a fixed
// message. The listed post stays pending, and the settled posts and the existing ambiguous row
// with its own message stay as they were. A second run with an empty list catches p-flying too.
TEST_F(OfficialSessionEnd, RecoveryTurnsPendingPostsNotInFlightIntoAmbiguousOnes) {
  add_post("p-pending", kKanji, "2026-03-01T09:50:00+00:00", "pending");
  add_post("p-flying", testing::kVocabulary, "2026-03-01T09:51:00+00:00", "pending");
  add_post("p-submitted", testing::kRadical, "2026-03-01T09:52:00+00:00", "submitted");
  add_post("p-rejected", testing::kKana, "2026-03-01T09:53:00+00:00", "rejected");
  // Inserted by hand so it has its own last_error, which recovery must keep.
  exec("INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
       "last_error) VALUES('p-ambiguous',1,0,0,'2026-03-01T09:54:00+00:00','ambiguous','interrupted before confirmation')");
  ASSERT_TRUE(recover_abandoned_official(db(), {"p-flying"}).ok());
  EXPECT_EQ(rows("SELECT uid,status,coalesce(last_error,'-') FROM official_review_outbox ORDER BY id"),
            (std::vector<std::string>{"p-pending|ambiguous|local confirmation was interrupted", "p-flying|pending|-",
                                      "p-submitted|submitted|-", "p-rejected|rejected|-",
                                      "p-ambiguous|ambiguous|interrupted before confirmation"}));
  ASSERT_TRUE(recover_abandoned_official(db(), {}).ok());
  EXPECT_EQ(post_row("p-flying"), "ambiguous|local confirmation was interrupted");
}

}  // namespace
}  // namespace yarno::database
