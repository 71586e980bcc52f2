// The Home, Statistics and catalogue commands through the dispatcher: the exact JSON an empty
// database answers (golden files: key order, nulls), the JSON of seeded figures, the clock's
// now, the window rule and the generic sentence for store failures.

#include <gtest/gtest.h>

#include "../database/study_data_builder.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "support/test_data.hpp"

namespace yarno::app {
namespace {

using testing::kCompanion;

// Strips trailing newlines and carriage returns from the golden file, so it compares equal to the
// single-line output of json::write.
std::string golden(const std::string& name) {
  std::string text = database::testing::read_bytes(::yarno::testing::test_data_dir() / "app" / name);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class StatisticsCommands : public testing::DispatcherTest {
 protected:
  // Points the state at the seeded database and a temporary media folder before build, so the
  // dispatcher's services see both. Preferences live in memory, and the manual clock supplies
  // "now".
  StatisticsCommands() {
    state_->database = data_.shared();
    state_->card_media_dir = media_.path();
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  }
  // Turns both outcomes into one string: the written JSON of a resolved call, or "rejected: "
  // followed by the rejection text, which is empty when none is given.
  std::string answer(const std::string& name, const std::string& label = "main") {
    auto r = call(name, Json::object(), label);
    if (r->resolved) return json::write(*r->resolved);
    return "rejected: " + r->rejected.value_or("");
  }

  database::testing::StudyDataBuilder data_;
  database::testing::TempDir media_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Noon UTC on one fixed day, so the seeded times below fall before, at or after "now" on a known
  // calendar day.
  std::shared_ptr<ManualClock> clock_ =
      std::make_shared<ManualClock>(parse_rfc3339("2026-03-10T12:00:00+00:00").value());
};

TEST_F(StatisticsCommands, AnEmptyDatabaseAnswersTheGoldenJson) {
  EXPECT_EQ(answer("get_dashboard"), golden("dashboard_empty.json"));
  EXPECT_EQ(answer("get_statistics"), golden("statistics_empty.json"));
  EXPECT_EQ(answer("get_browse_catalog"), golden("browse_catalog_empty.json"));
}

TEST_F(StatisticsCommands, ACompanionWindowIsRefusedEveryOne) {
  for (const char* name : {"get_dashboard", "get_statistics", "get_browse_catalog"})
    EXPECT_EQ(answer(name, kCompanion), "rejected: " + std::string(kCommandUnavailable)) << name;
}

TEST_F(StatisticsCommands, SeededFiguresAnswerInTheirRecordsAtTheClocksNow) {
  data_.card("猫", "2026-03-10T11:00:00+00:00", "review");
  data_.card("犬", "2026-03-11T11:00:00+00:00");
  data_.assignment(100'001, "2026-03-10T12:00:00+00:00");
  data_.event("wanikani_review_submitted", "2026-03-10T08:00:00+00:00", R"({"correct":1})");
  data_.event("native_review", "2026-03-09T23:00:00+00:00", R"({"rating":"again"})");
  data_.subject(1, "kanji", "大", 9, "2026-03-10T06:00:00.250+00:00");
  data_.watched("Sousou no Frieren", 1, "10", "[SubsPlease] Sousou no Frieren - 10 (1080p) [3B6F0A77]",
                "2026-03-10T10:00:00+00:00", "2026-03-10T10:23:40+00:00");

  // At noon, the card due at 11:00 today is due and the one due tomorrow is not. The assignment
  // due exactly at noon counts as due. Of the two review events, only the 08:00 one lies on the
  // clock's UTC day, so reviewedToday is 1 while reviews below is 2.
  EXPECT_EQ(answer("get_dashboard"), R"({"nativeDue":1,"officialDue":1,"reviewedToday":1})");
  Json stats = Json::parse(answer("get_statistics"));
  // 1420 seconds is the watched span from 10:00:00 to 10:23:40, that is 23 min 40 s.
  EXPECT_EQ(json::write(stats["windows"][0]),
            R"({"window":"today","wanikaniSeconds":0,"yarnoCardsSeconds":0,"immersionSeconds":1420,)"
            R"("animeEpisodes":[{"seriesTitle":"Sousou no Frieren",)"
            R"("episodeTitle":"[SubsPlease] Sousou no Frieren - 10 (1080p) [3B6F0A77]","seasonNumber":1,)"
            R"("episodeNumber":"10","episodeKind":"regular","seconds":1420}]})");
  EXPECT_EQ(json::write(stats["kanji"]), R"({"known":1,"inProgress":0,"burned":1,"total":1})");
  EXPECT_EQ(stats["ownCardsTotal"], 2);
  EXPECT_EQ(stats["ownCardsKnown"], 1);
  EXPECT_EQ(stats["reviews"], 2);
  EXPECT_EQ(stats["correct"], 1);
  EXPECT_EQ(stats["syncedAt"], "2026-03-10T06:00:00.250+00:00");

  // The next day at 00:00:05 UTC: today's answers start again.
  clock_->set(parse_rfc3339("2026-03-11T00:00:05+00:00").value());
  // After midnight UTC the same records give reviewedToday 0. The dues stay 1 because their due
  // times are still in the past.
  EXPECT_EQ(answer("get_dashboard"), R"({"nativeDue":1,"officialDue":1,"reviewedToday":0})");
}

TEST_F(StatisticsCommands, AStoreFailureAnswersTheGenericSentence) {
  data_.segment("wanikani", "yesterday", "yesterday evening");
  // This seeded segment row is enough to make get_statistics fail in the store; the caller sees
  // only the generic public sentence.
  EXPECT_EQ(answer("get_statistics"), "rejected: " + std::string(kGenericPublicError));
  // The dispatcher is rebuilt with no database in the state, and the dashboard then answers the
  // generic sentence as well.
  state_->database.reset();
  build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  EXPECT_EQ(answer("get_dashboard"), "rejected: " + std::string(kGenericPublicError));
}

}  // namespace
}  // namespace yarno::app
