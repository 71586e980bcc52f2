// Study-time recording inside a caller's transaction: the 300-second window, one pending sync
// operation per segment, activities apart, and the current account.

#include "database/study_time.hpp"

#include "card_store_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::at;

class StudyTime : public testing::CardStoreTest {
 protected:
  std::string record(StudyTimeActivity activity, UtcTime when, bool always_new = false) {
    auto uid = db().in_transaction(
        [&](Connection& connection) { return record_study_time_with_policy(connection, activity, when, always_new); });
    EXPECT_TRUE(uid.ok());
    return uid.ok() ? *uid : std::string();
  }
};

TEST_F(StudyTime, TheNewestSegmentStretchesWithinThreeHundredSecondsInclusive) {
  const auto first = record(StudyTimeActivity::YarnoCards, at(0));
  EXPECT_EQ(record(StudyTimeActivity::YarnoCards, at(300)), first);
  const std::string operation = rows("SELECT operation_uid FROM study_time_outbox").front();
  EXPECT_EQ(record(StudyTimeActivity::YarnoCards, at(600)), first);
  EXPECT_NE(rows("SELECT operation_uid FROM study_time_outbox").front(), operation);
  EXPECT_EQ(rows("SELECT started_at, last_active_at, sync_account_id FROM study_time_segments"),
            (std::vector<std::string>{format_rfc3339(at(0)) + "|" + format_rfc3339(at(600)) + "|<null>"}));
  EXPECT_EQ(rows("SELECT created_at FROM study_time_outbox"), (std::vector<std::string>{format_rfc3339(at(600))}));

  EXPECT_NE(record(StudyTimeActivity::YarnoCards, at(900) + 1us), first);
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM study_time_outbox"), 2);
}

TEST_F(StudyTime, ActivitiesClockBackAndTheAlwaysNewFlagOpenTheirOwnSegments) {
  const auto cards = record(StudyTimeActivity::YarnoCards, at(100));
  EXPECT_NE(record(StudyTimeActivity::Wanikani, at(100)), cards);
  EXPECT_NE(record(StudyTimeActivity::YarnoCards, at(50)), cards);  // the clock moved back
  EXPECT_EQ(rows("SELECT last_active_at FROM study_time_segments WHERE uid='" + cards + "'"),
            (std::vector<std::string>{format_rfc3339(at(100))}));
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments"), 3);
  record(StudyTimeActivity::Immersion, at(100));
  record(StudyTimeActivity::Immersion, at(101), true);
  EXPECT_EQ(count("SELECT count(*) FROM study_time_segments WHERE activity='immersion'"), 2);
}

TEST_F(StudyTime, SegmentsCarryTheCurrentAccountAndNeverStretchAnothers) {
  exec("UPDATE current_study_time_account SET account_id='42' WHERE id=1");
  const auto mine = record(StudyTimeActivity::YarnoCards, at(0));
  EXPECT_EQ(rows("SELECT sync_account_id FROM study_time_segments"), (std::vector<std::string>{"42"}));
  EXPECT_EQ(rows("SELECT account_id FROM study_time_outbox"), (std::vector<std::string>{"42"}));
  exec("UPDATE current_study_time_account SET account_id='7' WHERE id=1");
  EXPECT_NE(record(StudyTimeActivity::YarnoCards, at(10)), mine);
}

}  // namespace
}  // namespace yarno::database
