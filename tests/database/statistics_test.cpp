// The statistics page's figures over a real database file: study time per UTC period (days
// cut at 00:00 UTC, whatever offset a time was stored with), the episodes watched most, which
// segments count (deleted, other accounts, other languages), WaniKani bands, own cards and
// answer totals.

#include "database/statistics.hpp"

#include "study_data_builder.hpp"

namespace yarno::database {
namespace {

using testing::SegmentOptions;

// Tuesday noon UTC; "today" began at 2026-03-10T00:00:00Z, the last 7 days on 03-04, the last
// 30 days on 02-09.
const UtcTime kNow = parse_rfc3339("2026-03-10T12:00:00+00:00").value();

// Four figures in the order of stats.windows (today, last 7 days, last 30 days, all time), so one
// braced list states a segment's share of every period.
struct Seconds {
  std::uint64_t today, last7, last30, all;
  friend bool operator==(const Seconds&, const Seconds&) = default;
};

// Lets gtest print both sides of a failed Seconds comparison as four readable numbers.
std::ostream& operator<<(std::ostream& out, const Seconds& s) {
  return out << "{" << s.today << ", " << s.last7 << ", " << s.last30 << ", " << s.all << "}";
}

// The pointer to member picks one activity's column, e.g. &StatisticsWindow::yarno_cards_seconds,
// and reads it from all four windows, so one EXPECT_EQ checks every period of that activity.
Seconds seconds_of(const StatisticsPresentation& stats, std::uint64_t StatisticsWindow::*field) {
  return {stats.windows[0].*field, stats.windows[1].*field, stats.windows[2].*field, stats.windows[3].*field};
}

class Statistics : public ::testing::Test {
 protected:
  // On a failed read it records a non-fatal failure with the error detail and returns an empty
  // presentation. The test then goes on and its later expectations fail against zeros, instead of
  // taking the value of an error.
  StatisticsPresentation read(UtcTime now = kNow) {
    auto stats = statistics(data_.database(), now);
    EXPECT_TRUE(stats.ok()) << (stats.ok() ? "" : stats.error().detail());
    return stats.ok() ? std::move(stats).value() : StatisticsPresentation{};
  }
  // gtest builds a new fixture for each test, so each test starts from a new database file.
  testing::StudyDataBuilder data_;
};

TEST_F(Statistics, AnEmptyDatabaseAnswersZerosInEveryPeriod) {
  auto stats = read();
  const char* names[] = {"today", "last7Days", "last30Days", "allTime"};
  // The period names fix the order that seconds_of and every test below rely on: index 0 is today
  // and index 3 is all time.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(statistics_period_text(stats.windows[i].period), names[i]);
    // The three unsigned terms can only add up to zero if each is zero, so one check covers all
    // activities.
    EXPECT_EQ(stats.windows[i].wanikani_seconds + stats.windows[i].yarno_cards_seconds +
                  stats.windows[i].immersion_seconds, 0u);
    EXPECT_TRUE(stats.windows[i].anime_episodes.empty());
  }
  EXPECT_EQ(stats.kanji, StatisticsSubjectCounts{});
  EXPECT_EQ(stats.own_cards_total + stats.own_cards_known + stats.reviews + stats.correct, 0u);
  EXPECT_EQ(stats.synced_at, std::nullopt);
}

TEST_F(Statistics, OneSegmentCountsTheSecondsInsideEachPeriod) {
  struct Case {
    const char* name;
    const char* started;
    const char* last;
    Seconds expected;
  };
  // Each expected Seconds is the part of [started, last] that lies at or after a period's start
  // and no later than kNow. The +09:00 case runs 23:30Z to 00:30Z: 1800 s after today's midnight,
  // 3600 in the longer periods. The -05:00 case runs 00:10Z to 00:20Z, wholly today. A segment
  // reaching past now is cut at 12:00 (60 s), one starting after now counts nothing, and 2.9 s is
  // cut down to 2 whole seconds.
  const Case cases[] = {
      {"across midnight UTC", "2026-03-09T23:59:50+00:00", "2026-03-10T00:00:10+00:00", {10, 20, 20, 20}},
      {"across midnight in Tokyo, still yesterday in UTC", "2026-03-09T14:59:00+00:00", "2026-03-09T15:01:00+00:00",
       {0, 120, 120, 120}},
      {"stored with a +09:00 offset, across midnight UTC", "2026-03-10T08:30:00+09:00", "2026-03-10T09:30:00+09:00",
       {1800, 3600, 3600, 3600}},
      {"stored with a -05:00 offset on the evening before, today in UTC", "2026-03-09T19:10:00-05:00",
       "2026-03-09T19:20:00-05:00", {600, 600, 600, 600}},
      {"across the start of the last 7 days", "2026-03-03T23:59:00+00:00", "2026-03-04T00:01:00+00:00",
       {0, 60, 120, 120}},
      {"across the start of the last 30 days", "2026-02-08T23:00:00+00:00", "2026-02-09T01:00:00+00:00",
       {0, 0, 3600, 7200}},
      {"a year ago", "2025-03-10T11:00:00+00:00", "2025-03-10T12:00:00+00:00", {0, 0, 0, 3600}},
      {"last activity after now (the clock moved back)", "2026-03-10T11:59:00+00:00", "2026-03-10T12:30:00+00:00",
       {60, 60, 60, 60}},
      {"started after now", "2026-03-10T12:10:00+00:00", "2026-03-10T12:20:00+00:00", {0, 0, 0, 0}},
      {"2.9 seconds count 2", "2026-03-10T10:00:00+00:00", "2026-03-10T10:00:02.900+00:00", {2, 2, 2, 2}},
      {"a single moment", "2026-03-10T10:00:00+00:00", "2026-03-10T10:00:00+00:00", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The database outlives each turn of the loop, so each case clears the segments and is read
    // alone.
    data_.exec("DELETE FROM study_time_segments");
    data_.segment("yarnoCards", c.started, c.last);
    auto stats = read();
    EXPECT_EQ(seconds_of(stats, &StatisticsWindow::yarno_cards_seconds), c.expected) << c.name;
    // A yarnoCards segment must not leak into the WaniKani column.
    EXPECT_EQ(seconds_of(stats, &StatisticsWindow::wanikani_seconds), (Seconds{0, 0, 0, 0})) << c.name;
  }
}

TEST_F(Statistics, EachActivityAddsUpItsOwnSegments) {
  // The two WaniKani segments give 750 + 300 = 1050 s today. The cards segment on the evening of
  // 03-08 is 540 s outside today but inside the last 7 days.
  data_.segment("wanikani", "2026-03-10T07:00:00+00:00", "2026-03-10T07:12:30+00:00");
  data_.segment("wanikani", "2026-03-10T07:20:00+00:00", "2026-03-10T07:25:00+00:00");
  data_.segment("yarnoCards", "2026-03-08T21:00:00+00:00", "2026-03-08T21:09:00+00:00");
  data_.segment("immersion", "2026-03-10T10:00:00+00:00", "2026-03-10T10:24:00+00:00");
  auto stats = read();
  EXPECT_EQ(seconds_of(stats, &StatisticsWindow::wanikani_seconds), (Seconds{1050, 1050, 1050, 1050}));
  EXPECT_EQ(seconds_of(stats, &StatisticsWindow::yarno_cards_seconds), (Seconds{0, 540, 540, 540}));
  EXPECT_EQ(seconds_of(stats, &StatisticsWindow::immersion_seconds), (Seconds{1440, 1440, 1440, 1440}));
  // Immersion without an anime context (a video outside the library) lists no episode.
  EXPECT_TRUE(stats.windows[3].anime_episodes.empty());
}

TEST_F(Statistics, DeletedSegmentsOtherAccountsAndOtherLanguagesDoNotCount) {
  const char* start = "2026-03-10T09:00:00+00:00";
  const char* end = "2026-03-10T09:01:00+00:00";
  data_.segment("wanikani", start, end);                                     // signed out: 60
  data_.segment("wanikani", start, end, {.account = "42"});                 // account 42: 60
  data_.segment("wanikani", start, end, {.account = "42"});                 // account 42: 60
  data_.segment("wanikani", start, end, {.account = "7"});                  // another account
  data_.segment("wanikani", start, end, {.language = "ko"});                // another language
  data_.segment("wanikani", start, end, {.deleted_at = "2026-03-10T10:00:00+00:00"});
  data_.segment("wanikani", start, end, {.account = "42", .deleted_at = "2026-03-10T10:00:00+00:00"});
  // Watched under account 7, so this episode and its 60 s of immersion show only while that
  // account is current.
  data_.watched("Sousou no Frieren", 1, "1", "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]", start, end,
                "regular", {.account = "7"});

  EXPECT_EQ(read().windows[0].wanikani_seconds, 60u) << "signed out: only segments without an account";
  // sign_in rewrites the single current-account row, so the same rows are read again, now under
  // account 42: its two live segments give 120 s, and the deleted one and the other accounts are
  // left out.
  data_.sign_in("42");
  auto stats = read();
  EXPECT_EQ(stats.windows[0].wanikani_seconds, 120u);
  EXPECT_TRUE(stats.windows[0].anime_episodes.empty()) << "the episode was watched under account 7";
  data_.sign_in("7");
  stats = read();
  // Under account 7 only its one WaniKani segment and the watched episode's immersion count.
  EXPECT_EQ(stats.windows[0].wanikani_seconds, 60u);
  EXPECT_EQ(stats.windows[0].immersion_seconds, 60u);
  ASSERT_EQ(stats.windows[0].anime_episodes.size(), 1u);
  EXPECT_EQ(stats.windows[0].anime_episodes[0].series_title, "Sousou no Frieren");
}

TEST_F(Statistics, TheFiveEpisodesWatchedMostComeFirstWithTiesByTitleSeasonAndNumber) {
  // A week of evenings with several shows; one 24-minute episode is one or two segments.
  struct Watch {
    const char* series;
    int season;
    const char* number;
    const char* title;
    const char* started;
    const char* last;
  };
  const Watch watches[] = {
      {"Sousou no Frieren", 1, "2", "[SubsPlease] Sousou no Frieren - 02 (1080p) [A4D8C2E1]",
       "2026-03-10T09:00:00+00:00", "2026-03-10T09:10:00+00:00"},
      {"Sousou no Frieren", 1, "2", "[SubsPlease] Sousou no Frieren - 02 (1080p) [A4D8C2E1]",
       "2026-03-10T09:20:00+00:00", "2026-03-10T09:34:00+00:00"},  // same episode: 24 min in all
      {"Sousou no Frieren", 1, "10", "[SubsPlease] Sousou no Frieren - 10 (1080p) [3B6F0A77]",
       "2026-03-10T10:00:00+00:00", "2026-03-10T10:20:00+00:00"},
      {"Dungeon Meshi", 1, "1", "[SubsPlease] Dungeon Meshi - 01 (1080p) [8F1C0D22]", "2026-03-10T06:00:00+00:00",
       "2026-03-10T06:20:00+00:00"},  // 20 min: ties with Frieren 10, "Dungeon" sorts first
      {"Kusuriya no Hitorigoto", 2, "3", "[Erai-raws] Kusuriya no Hitorigoto 2nd Season - 03 [1080p].mkv",
       "2026-03-10T05:00:00+00:00", "2026-03-10T05:15:00+00:00"},
      {"Bocchi the Rock!", 1, "5", "[SubsPlease] Bocchi the Rock! - 05 (1080p) [5D0E7B19]",
       "2026-03-10T04:00:00+00:00", "2026-03-10T04:05:00+00:00"},
      {"Bocchi the Rock!", 1, "5", "Bocchi the Rock! 05 (special cut)", "2026-03-10T04:10:00+00:00",
       "2026-03-10T04:15:00+00:00", },
      {"Oshi no Ko", 1, "1", "[SubsPlease] Oshi no Ko - 01 (1080p) [E8A1F5B3]", "2026-03-09T20:00:00+00:00",
       "2026-03-09T21:30:00+00:00"},  // 90 minutes, but yesterday
  };
  // Each watch is one immersion segment. Watches of one series, season, number and kind share one
  // episode row, so the first two add up to 600 + 840 = 1440 s.
  for (const Watch& w : watches) data_.watched(w.series, w.season, w.number, w.title, w.started, w.last);
  // The same series, season and number as a special is an episode of its own.
  data_.watched("Sousou no Frieren", 1, "10", "Sousou no Frieren - 10 (special)", "2026-03-10T11:00:00+00:00",
                "2026-03-10T11:21:00+00:00", "special");

  // The 90-minute episode of 03-09 lies before today's midnight and is missing from this window.
  auto today = read().windows[0].anime_episodes;
  std::vector<std::string> order;
  for (const auto& e : today) order.push_back(e.series_title + " " + e.episode_number + " " + e.episode_kind + " " +
                                              std::to_string(e.seconds));
  // Frieren 10 and Dungeon Meshi 1 tie at 1200: "Dungeon" sorts before "Sousou". Bocchi's two
  // titles for one number are two entries of 300 s each and fall off the top five.
  EXPECT_EQ(order, (std::vector<std::string>{"Sousou no Frieren 2 regular 1440", "Sousou no Frieren 10 special 1260",
                                             "Dungeon Meshi 1 regular 1200", "Sousou no Frieren 10 regular 1200",
                                             "Kusuriya no Hitorigoto 3 regular 900"}));
  EXPECT_EQ(today[0].episode_title, "[SubsPlease] Sousou no Frieren - 02 (1080p) [A4D8C2E1]");
  EXPECT_EQ(today[0].season_number, 1u);

  // Over the last 7 days that 90-minute episode leads with 5400 s, and the list is still cut at
  // five.
  auto week = read().windows[1].anime_episodes;
  ASSERT_EQ(week.size(), 5u);
  EXPECT_EQ(week[0].series_title, "Oshi no Ko");
  EXPECT_EQ(week[0].seconds, 5400u);
}

TEST_F(Statistics, EqualSecondsSortEpisodeNumbersAsText) {
  // All four episodes last 60 s, so only the tie order separates them. Numbers compare as text,
  // which puts "10" between "1" and "2", and season 2 follows all of season 1.
  for (const char* number : {"2", "10", "1"})
    data_.watched("Spy x Family", 1, number, std::string("[SubsPlease] Spy x Family - ") + number,
                  "2026-03-10T08:00:00+00:00", "2026-03-10T08:01:00+00:00");
  data_.watched("Spy x Family", 2, "1", "[SubsPlease] Spy x Family S2 - 01", "2026-03-10T08:00:00+00:00",
                "2026-03-10T08:01:00+00:00");
  std::vector<std::string> order;
  for (const auto& e : read().windows[0].anime_episodes)
    order.push_back(std::to_string(e.season_number) + "x" + e.episode_number);
  EXPECT_EQ(order, (std::vector<std::string>{"1x1", "1x10", "1x2", "2x1"}));
}

TEST_F(Statistics, AStoredTimeThatIsNotRfc3339FailsThePage) {
  data_.segment("wanikani", "2026-03-10T09:00:00+00:00", "2026-03-10T09:01:00+00:00");
  // These times have no T separator and no offset.
  data_.segment("immersion", "2026-03-10 09:00", "2026-03-10 09:05");
  // Calls statistics directly, because read would record a failure for the error this test
  // expects.
  auto stats = statistics(data_.database(), kNow);
  ASSERT_FALSE(stats.ok());
  // One unreadable row fails the whole page instead of being skipped.
  EXPECT_EQ(stats.error(), AppError::InvalidImport);
}

TEST_F(Statistics, WaniKaniBandsOwnCardsAndTheLastSync) {
  // The expected bands fit these stages: 1 to 4 in progress, 5 and up known, 9 also burned, and
  // stage 0 only in the total. kana_vocabulary counts with vocabulary, and the radical counts in
  // neither band.
  data_.subject(1, "kanji", "大", 9, "2026-03-01T09:00:00+00:00");
  data_.subject(2, "kanji", "人", 5, "2026-03-09T18:30:00+00:00");
  data_.subject(3, "kanji", "山", 4);
  data_.subject(4, "kanji", "川", 0);
  data_.subject(5, "vocabulary", "大人", 1);
  data_.subject(6, "kana_vocabulary", "ああ", 8);
  data_.subject(7, "radical", "一", 9, "2026-03-10T11:00:00+00:00");
  data_.card("猫", "2026-03-10T00:00:00+00:00", "review");
  data_.card("犬", "2026-03-10T00:00:00+00:00", "learning");
  // The archived card is left out of both own-card figures. Of the other two, only the one in the
  // review phase counts as known.
  data_.card("鳥", "2026-03-10T00:00:00+00:00", "review", "2026-03-05T00:00:00+00:00");

  auto stats = read();
  EXPECT_EQ(stats.kanji, (StatisticsSubjectCounts{.known = 2, .in_progress = 1, .burned = 1, .total = 4}));
  EXPECT_EQ(stats.vocabulary, (StatisticsSubjectCounts{.known = 1, .in_progress = 1, .burned = 0, .total = 2}));
  EXPECT_EQ(stats.own_cards_total, 2u);
  EXPECT_EQ(stats.own_cards_known, 1u);
  // The newest sync of any catalogue row, radicals included.
  EXPECT_EQ(stats.synced_at, "2026-03-10T11:00:00+00:00");
}

TEST_F(Statistics, AnswerTotalsCountEachKindOfAnswer) {
  const char* at = "2026-03-10T09:00:00+00:00";
  // Traced: reviews = 3 own reviews + 2 WaniKani submissions + 2 non-demo checked answers = 7.
  // Correct = the good rating + one correct WaniKani answer + two checked answers = 4. The again
  // rating adds only to reviews, and the Korean event and the card creation add to neither.
  data_.event("native_review", at, R"({"attemptUid":"a1","rating":"good"})");
  data_.event("native_review", at, R"({"attemptUid":"a2","rating":"again"})");
  data_.event("native_review", at, R"({"attemptUid":"a3"})");  // no rating: a review, not a correct one
  data_.event("wanikani_review_submitted", at, R"({"correct":1,"subjectId":440})");
  data_.event("wanikani_review_submitted", at, R"({"correct":0,"subjectId":441})");
  data_.event("answer_checked", at, R"({"correct":1,"demo":1})");  // a demo answer counts nowhere
  data_.event("answer_checked", at, R"({"correct":1,"demo":0})");
  data_.event("answer_checked", at, R"({"correct":1})");
  data_.event("native_review", at, R"({"rating":"easy"})", "ko");  // another language
  data_.event("native_card_created", at, R"({"cards":3})");
  auto stats = read();
  EXPECT_EQ(stats.reviews, 7u);
  EXPECT_EQ(stats.correct, 4u);
}

}  // namespace
}  // namespace yarno::database
