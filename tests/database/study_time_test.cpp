// Study-time recording inside a caller's transaction: the 300-second window, one pending sync
// operation per segment, activities apart, and the current account.

#include "database/study_time.hpp"

#include "card_store_support.hpp"
#include "watching_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::at;

// Fixture over the card-store test base. Each recording runs in its own transaction on the test
// database, so the later queries see committed segment and outbox rows.
class StudyTime : public testing::CardStoreTest {
 protected:
  // Records one study moment and returns the segment uid that record_study_time_with_policy
  // reports. A failed call is flagged by EXPECT_TRUE and gives an empty string, so the comparisons
  // that follow fail instead of dereferencing an error. always_new is passed on unchanged.
  std::string record(StudyTimeActivity activity, UtcTime when, bool always_new = false) {
    auto uid = db().in_transaction(
        [&](Connection& connection) { return record_study_time_with_policy(connection, activity, when, always_new); });
    EXPECT_TRUE(uid.ok());
    return uid.ok() ? *uid : std::string();
  }
};

// The window is measured from last_active_at. at(300) is exactly 300 s after at(0) and still
// extends the segment, so the bound is inclusive. at(600) is 300 s after the new end and extends
// it again. at(900)+1us is one microsecond past the window and opens a second segment.
TEST_F(StudyTime, TheNewestSegmentStretchesWithinThreeHundredSecondsInclusive) {
  const auto first = record(StudyTimeActivity::YarnoCards, at(0));
  EXPECT_EQ(record(StudyTimeActivity::YarnoCards, at(300)), first);
  // Keeps the single pending operation uid so the next extension can be shown to replace it rather
  // than add a row.
  const std::string operation = rows("SELECT operation_uid FROM study_time_outbox").front();
  EXPECT_EQ(record(StudyTimeActivity::YarnoCards, at(600)), first);
  // There is still one outbox row for the segment, but its operation uid is new after the
  // extension.
  EXPECT_NE(rows("SELECT operation_uid FROM study_time_outbox").front(), operation);
  // started_at stays at the first moment and last_active_at follows the latest. With no account
  // chosen, sync_account_id is null, which rows prints as "<null>".
  EXPECT_EQ(rows("SELECT started_at, last_active_at, sync_account_id FROM study_time_segments"),
            (std::vector<std::string>{format_rfc3339(at(0)) + "|" + format_rfc3339(at(600)) + "|<null>"}));
  // The outbox row's created_at tracks the latest extension, not the segment's start.
  EXPECT_EQ(rows("SELECT created_at FROM study_time_outbox"), (std::vector<std::string>{format_rfc3339(at(600))}));

  EXPECT_NE(record(StudyTimeActivity::YarnoCards, at(900) + 1us), first);
  // Two segments and two outbox rows: exactly one pending operation per segment.
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM study_time_outbox"), 2);
}

TEST_F(StudyTime, ActivitiesClockBackAndTheAlwaysNewFlagOpenTheirOwnSegments) {
  const auto cards = record(StudyTimeActivity::YarnoCards, at(100));
  // This is the same moment but another activity, and it gets its own segment.
  EXPECT_NE(record(StudyTimeActivity::Wanikani, at(100)), cards);
  EXPECT_NE(record(StudyTimeActivity::YarnoCards, at(50)), cards);  // the clock moved back
  // The earlier moment left the first segment's last_active_at at 100, so a clock going back never
  // shrinks an existing segment.
  EXPECT_EQ(rows("SELECT last_active_at FROM study_time_segments WHERE uid='" + cards + "'"),
            (std::vector<std::string>{format_rfc3339(at(100))}));
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments"), 3);
  record(StudyTimeActivity::Immersion, at(100));
  // This moment is 1 s after the immersion segment, well inside the window, but always_new forces
  // a second immersion segment.
  record(StudyTimeActivity::Immersion, at(101), true);
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments WHERE activity='immersion'"), 2);
}

TEST_F(StudyTime, SegmentsCarryTheCurrentAccountAndNeverStretchAnothers) {
  // The current account lives in row id=1 of current_study_time_account. Writing it directly makes
  // the next segments carry that id.
  exec("UPDATE current_study_time_account SET account_id='42' WHERE id=1");
  const auto mine = record(StudyTimeActivity::YarnoCards, at(0));
  EXPECT_EQ(rows("SELECT sync_account_id FROM study_time_segments"), (std::vector<std::string>{"42"}));
  // The account id is copied onto the outbox row as well as the segment.
  EXPECT_EQ(rows("SELECT account_id FROM study_time_outbox"), (std::vector<std::string>{"42"}));
  exec("UPDATE current_study_time_account SET account_id='7' WHERE id=1");
  // 10 s later is inside the window, but the account is now 7, so account 42's segment is not
  // extended.
  EXPECT_NE(record(StudyTimeActivity::YarnoCards, at(10)), mine);
}

}  // namespace
}  // namespace yarno::database

namespace yarno::database {
namespace {

using testing::at;

// Fixture over the watching test base, which provides the local_ and anime_ episode uids used
// below.
class StudyTimeAccount : public testing::WatchingTest {
 protected:
  // Reads the first row of a single-value query, such as a count, as an integer.
  std::int64_t number(const std::string& sql) { return std::stoll(rows(sql).front()); }
};

TEST_F(StudyTimeAccount, SelectingAnAccountAdoptsTheTimeRecordedWhileSignedOut) {
  ASSERT_TRUE(record_immersion_time(db(), at(0)).ok());
  EXPECT_EQ(*study_time_account_is(db(), 42), false);
  // Selecting 42 assigns the signed-out segment and its outbox row to 42 and creates sync state
  // with cursor 0.
  ASSERT_TRUE(select_study_time_account(db(), 42).ok());
  EXPECT_EQ(*study_time_account_is(db(), 42), true);
  EXPECT_EQ(*study_time_account_is(db(), 7), false);
  EXPECT_EQ(rows("SELECT sync_account_id FROM study_time_segments"), (std::vector<std::string>{"42"}));
  EXPECT_EQ(rows("SELECT account_id FROM study_time_outbox"), (std::vector<std::string>{"42"}));
  EXPECT_EQ(rows("SELECT account_id, cursor FROM study_time_sync_state"), (std::vector<std::string>{"42|0"}));

  // Moves the cursor to 9, so that it can be shown to survive signing out and selecting again.
  exec("UPDATE study_time_sync_state SET cursor=9 WHERE account_id='42'");
  ASSERT_TRUE(clear_study_time_account(db()).ok());
  EXPECT_EQ(*study_time_account_is(db(), 42), false);
  ASSERT_TRUE(record_immersion_time(db(), at(10)).ok());  // signed out: a segment of its own
  // The first segment now belongs to 42, so the signed-out moment 10 s later cannot stretch it and
  // opens a second one.
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments"), 2);
  ASSERT_TRUE(select_study_time_account(db(), 42).ok());
  // Selecting the same account again keeps its existing cursor of 9 rather than resetting it to 0.
  EXPECT_EQ(rows("SELECT cursor FROM study_time_sync_state"), (std::vector<std::string>{"9"}));

  // Zero and negative ids are refused with UnsupportedDatabaseVersion, and the current account
  // stays 42.
  for (std::int64_t refused : {0, -5}) {
    auto status = select_study_time_account(db(), refused);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().variant(), AppError::UnsupportedDatabaseVersion);
  }
  EXPECT_EQ(*study_time_account_is(db(), 42), true);
}

TEST_F(StudyTimeAccount, AnEpisodeSegmentKeepsTheContextOfTheEpisodeItWasOpenedFor) {
  // The last argument behaves like always_new. With true a segment is opened; with false, 15 s
  // later, the same segment is stretched.
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[0], at(0), true).ok());
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[1], at(15), false).ok());
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments"), 1);
  // The stretched segment keeps the first episode's context: anime_[0], a provider link, season 1,
  // a regular episode.
  EXPECT_EQ(rows("SELECT anime_episode_uid, provider_link_uid IS NOT NULL, season_number, episode_kind "
                 "FROM study_time_segment_anime_context"),
            (std::vector<std::string>{anime_[0] + "|1|1|regular"}));
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[1], at(30), true).ok());
  // With true a new segment is opened for the second episode, and it gets a second context row.
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segment_anime_context"), 2);

  // A library episode without a media link records time without a context.
  exec("DELETE FROM anime_episode_media_links WHERE immersion_episode_uid='" + local_[2] + "'");
  ASSERT_TRUE(record_anime_immersion_time(db(), local_[2], at(45), true).ok());
  // Time is still recorded, as a third segment, while the context count stays at 2.
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments"), 3);
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segment_anime_context"), 2);

  // A malformed episode uid is refused with InvalidImport.
  auto refused = record_anime_immersion_time(db(), "not-a-uuid", at(60), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().variant(), AppError::InvalidImport);
}

TEST_F(StudyTimeAccount, ASegmentTheServiceDeletedIsNeverStretched) {
  ASSERT_TRUE(record_immersion_time(db(), at(0)).ok());
  // Marks the only segment deleted, as the sync service would.
  exec("UPDATE study_time_segments SET deleted_at='2026-01-01T00:00:00+00:00'");
  // 10 s is inside the window, but the deleted segment is not extended, and a new live segment is
  // opened.
  ASSERT_TRUE(record_immersion_time(db(), at(10)).ok());
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM study_time_segments"), 2);
}

}  // namespace
}  // namespace yarno::database
