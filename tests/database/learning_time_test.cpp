// Learning-time observations in the store: one segment per observation whatever its notation,
// its derived uid, the outbox row and event, and times kept in the one UTC form.

#include "database/learning_time.hpp"

#include "core/sha256.hpp"
#include "database/study_time.hpp"
#include "watching_support.hpp"

namespace yarno::database {
namespace {

domain::LearningTimeObservation observation(std::string started, std::string ended, std::uint32_t seconds = 600) {
  return {1, "https://www.youtube.com", std::move(started), std::move(ended), seconds};
}

class LearningTime : public testing::WatchingTest {
 protected:
  bool ingest(const domain::LearningTimeObservation& o) {
    auto stored = ingest_extension(db(), o, testing::at(0));
    EXPECT_TRUE(stored.ok());
    return stored.ok() && *stored;
  }
};

TEST_F(LearningTime, AnObservationIsStoredOnceWhateverItsNotation) {
  EXPECT_TRUE(ingest(observation("2026-03-01T10:00:00Z", "2026-03-01T10:10:00Z")));
  EXPECT_EQ(rows("SELECT started_at, last_active_at, sync_account_id IS NULL FROM study_time_segments"),
            (std::vector<std::string>{"2026-03-01T10:00:00+00:00|2026-03-01T10:10:00+00:00|1"}));
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_outbox"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(rows("SELECT event_type, properties_json FROM activity_events WHERE event_type='learning_time_recorded'"),
            (std::vector<std::string>{"learning_time_recorded|{\"seconds\":600,\"site\":\"https://www.youtube.com\"}"}));
  EXPECT_EQ(rows("SELECT uid FROM study_time_segments"),
            (std::vector<std::string>{learning_time_segment_uid(std::nullopt, "2026-03-01T10:00:00Z",
                                                                "2026-03-01T10:10:00Z")}));

  for (const auto& repeat : {observation("2026-03-01T10:00:00Z", "2026-03-01T10:10:00Z"),
                             observation("2026-03-01T10:00:00+00:00", "2026-03-01T10:10:00+00:00"),
                             observation("2026-03-01T19:00:00.400+09:00", "2026-03-01T19:10:00.400+09:00")}) {
    EXPECT_FALSE(ingest(repeat)) << repeat.started_at;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(rows("SELECT count(*) FROM activity_events WHERE event_type='learning_time_recorded'"),
            (std::vector<std::string>{"1"}));

  // Deleted through the sync: the repeat test skips it, but the uid keeps it from coming back.
  exec("UPDATE study_time_segments SET deleted_at='2026-03-02T00:00:00+00:00'");
  EXPECT_FALSE(ingest(observation("2026-03-01T10:00:00Z", "2026-03-01T10:10:00Z")));
}

TEST_F(LearningTime, TheUidHashesTheTextsAsReceivedUnderTheAccount) {
  const std::string local = learning_time_segment_uid(std::nullopt, "a", "b");
  const std::string hex = sha256_hex(std::string("learning-time:v2:local:ja:a:b"));
  EXPECT_EQ(local, hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
                       "-" + hex.substr(20, 12));
  EXPECT_NE(learning_time_segment_uid(std::string("42"), "a", "b"), local);
}

TEST_F(LearningTime, AnObservationInAnotherOffsetIsKeptInUtcAndStretchedByTheMonitor) {
  ASSERT_TRUE(select_study_time_account(db(), 42).ok());
  EXPECT_TRUE(ingest(observation("2025-10-09T17:43:20+09:00", "2025-10-09T17:53:20+09:00")));
  EXPECT_EQ(rows("SELECT started_at, last_active_at, sync_account_id FROM study_time_segments"),
            (std::vector<std::string>{"2025-10-09T08:43:20+00:00|2025-10-09T08:53:20+00:00|42"}));
  // The monitor's periodic record 100 s later stretches it: as text, "+09:00" would order
  // after every UTC text of that day and swallow the record.
  const UtcTime later = *parse_rfc3339("2025-10-09T08:55:00Z");
  ASSERT_TRUE(record_immersion_time(db(), later).ok());
  EXPECT_EQ(rows("SELECT count(*), max(last_active_at) FROM study_time_segments"),
            (std::vector<std::string>{"1|2025-10-09T08:55:00+00:00"}));
}

}  // namespace
}  // namespace yarno::database
