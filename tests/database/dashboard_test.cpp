// The three counters of the Home page over a real database file: own cards due at or before
// now (archived never), official WaniKani assignments waiting, and answers given since
// 00:00:00 UTC, whatever the learner's own time zone.

#include "database/dashboard.hpp"

#include "study_data_builder.hpp"

namespace yarno::database {
namespace {

const UtcTime kNow = parse_rfc3339("2026-03-10T12:00:00+00:00").value();

class DashboardCounts : public ::testing::Test {
 protected:
  Dashboard read(UtcTime now = kNow) {
    auto counts = dashboard(data_.database(), now);
    EXPECT_TRUE(counts.ok()) << (counts.ok() ? "" : counts.error().detail());
    return counts.ok() ? *counts : Dashboard{};
  }
  testing::StudyDataBuilder data_;
};

TEST_F(DashboardCounts, AnEmptyDatabaseCountsNothing) { EXPECT_EQ(read(), (Dashboard{0, 0, 0})); }

TEST_F(DashboardCounts, OwnCardsDueAtOrBeforeNowCountAndArchivedOnesNever) {
  data_.card("猫", "2026-03-10T12:00:00+00:00");                            // due exactly now
  data_.card("犬", "2026-03-01T08:00:00+00:00", "review");                  // overdue
  data_.card("鳥", "2026-03-10T12:00:00.000001+00:00");                     // a microsecond later
  data_.card("魚", "2026-03-12T00:00:00+00:00", "review");                  // the day after tomorrow
  data_.card("馬", "2026-03-01T08:00:00+00:00", "review", "2026-03-02T00:00:00+00:00");  // archived
  EXPECT_EQ(read().native_due, 2u);
  EXPECT_EQ(read(kNow + std::chrono::microseconds(1)).native_due, 3u);
}

TEST_F(DashboardCounts, OfficialReviewsWaitingLeaveOutLocallyCompletedAndDemoAssignments) {
  data_.assignment(1, "2026-03-10T11:00:00+00:00");
  data_.assignment(2, "2026-03-10T12:00:00+00:00");                                      // available now
  data_.assignment(3, "2026-03-10T09:00:00+00:00", "2026-03-10T09:30:00+00:00");        // completed here
  data_.assignment(4, "2026-03-10T13:00:00+00:00");                                      // later today
  data_.assignment(5, "2026-03-10T09:00:00+00:00", std::nullopt, "demo");
  EXPECT_EQ(read().official_due, 2u);
}

TEST_F(DashboardCounts, AnswersCountFromMidnightUtcUpToNow) {
  struct Case {
    const char* name;
    const char* type;
    const char* at;
    const char* properties;
    bool counts;
  };
  const Case cases[] = {
      {"at 00:00:00 UTC today", "native_review", "2026-03-10T00:00:00+00:00", R"({"rating":"good"})", true},
      {"at 23:59:59 UTC yesterday (already today in Tokyo)", "native_review", "2026-03-09T23:59:59+00:00",
       R"({"rating":"good"})", false},
      {"a WaniKani answer this morning", "wanikani_review_submitted", "2026-03-10T07:30:00+00:00",
       R"({"correct":0})", true},
      {"a native review flagged demo still counts", "native_review", "2026-03-10T08:00:00+00:00",
       R"({"demo":1,"rating":"again"})", true},
      {"a demo check does not", "answer_checked", "2026-03-10T08:00:00+00:00", R"({"correct":1,"demo":1})", false},
      {"a check without the flag does", "answer_checked", "2026-03-10T08:00:00+00:00", R"({"correct":1})", true},
      {"after now (the clock moved back)", "native_review", "2026-03-10T12:00:01+00:00", R"({"rating":"good"})",
       false},
      {"exactly now", "wanikani_review_submitted", "2026-03-10T12:00:00+00:00", R"({"correct":1})", true},
      {"another kind of event", "native_card_created", "2026-03-10T08:00:00+00:00", R"({"cards":1})", false},
  };
  // Events are append-only: each case gets a file of its own.
  for (const Case& c : cases) {
    testing::StudyDataBuilder data;
    data.event(c.type, c.at, c.properties);
    auto counts = dashboard(data.database(), kNow);
    ASSERT_TRUE(counts.ok()) << c.name;
    EXPECT_EQ(counts->reviewed_today, c.counts ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace yarno::database
