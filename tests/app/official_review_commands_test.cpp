// The official review settings commands through the dispatcher over a database: the answer
// record, saves within and beyond the batch limits, the time of the save, the strict reading
// of the `settings` argument and the window rule.

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "database/settings.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using testing::kCompanion;

// Each test gets its own in-memory database and manual clock, so saves made in one test are never
// seen by another and every stored time is predictable.
class OfficialReviewSettingsCommands : public testing::DispatcherTest {
 protected:
  OfficialReviewSettingsCommands() {
    // The database is put on the shared state before build registers the commands, so the handlers
    // find it from the first call.
    state_->database = database::Database::open_in_memory().value();
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  }
  // Joins the single settings row into one text, "batch|ordering|flag|time", so a test can compare
  // the whole stored record at once; the flag reads back as 1 or 0, as in "1|subjectType|0|".
  std::string row() {
    return state_->database
        ->with_connection([](database::Connection& c) -> Result<std::string> {
          YARNO_TRY_ASSIGN(auto q, c.prepare("SELECT batch_size||'|'||ordering||'|'||pronunciation_audio_enabled||'|'||"
                                             "updated_at FROM official_review_settings WHERE id=1"));
          YARNO_TRY(q.step_row());
          return q.column_text(0);
        })
        .value();
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // The clock starts at a fixed instant, and the save-time test reads that instant back in RFC
  // 3339 form.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'772'359'200s));
};

// Builds the object form of the argument; each value is taken as Json so tests can pass wrong
// types such as a fraction, a text or null.
Json settings(Json batch, Json ordering, Json audio) {
  return Json{{"batchSize", std::move(batch)}, {"ordering", std::move(ordering)},
              {"pronunciationAudioEnabled", std::move(audio)}};
}

TEST_F(OfficialReviewSettingsCommands, AFreshDatabaseAnswersTheDefaults) {
  auto answer = call("get_official_review_settings");
  ASSERT_TRUE(answer->resolved);
  EXPECT_EQ(json::write(*answer->resolved), R"({"batchSize":20,"ordering":"available","pronunciationAudioEnabled":true})");
}

TEST_F(OfficialReviewSettingsCommands, SavesWithinTheLimitsAndRefusesBeyondThem) {
  struct Case {
    const char* name;
    Json settings;
    std::optional<std::string> answer;  // none: refused with the generic sentence
    std::string row_prefix;             // the stored row afterwards, without its time
  };
  // The cases run in order over one database, so each refused case expects the row left by the
  // last accepted save, "100|shuffled|1|", to be unchanged.
  const std::vector<Case> cases = {
      {"one, by subject type, silent", settings(1, "subjectType", false),
       R"({"batchSize":1,"ordering":"subjectType","pronunciationAudioEnabled":false})", "1|subjectType|0|"},
      {"a hundred, shuffled", settings(100, "shuffled", true),
       R"({"batchSize":100,"ordering":"shuffled","pronunciationAudioEnabled":true})", "100|shuffled|1|"},
      {"zero", settings(0, "available", true), std::nullopt, "100|shuffled|1|"},
      {"a hundred and one", settings(101, "available", false), std::nullopt, "100|shuffled|1|"},
      {"an extra key is ignored",
       Json{{"batchSize", 5}, {"theme", "dark"}, {"ordering", "available"}, {"pronunciationAudioEnabled", false}},
       R"({"batchSize":5,"ordering":"available","pronunciationAudioEnabled":false})", "5|available|0|"},
      {"the array form", Json::array({7, "shuffled", true}),
       R"({"batchSize":7,"ordering":"shuffled","pronunciationAudioEnabled":true})", "7|shuffled|1|"},
  };
  for (const Case& c : cases) {
    // Moving the clock before every save gives each save a new time; the checked prefix leaves
    // that time out.
    clock_->advance(60s);
    auto answer = call("save_official_review_settings", {{"settings", c.settings}});
    if (c.answer) {
      ASSERT_TRUE(answer->resolved) << c.name << " " << answer->rejected.value_or("");
      EXPECT_EQ(json::write(*answer->resolved), *c.answer) << c.name;
      EXPECT_EQ(json::write(*call("get_official_review_settings")->resolved), *c.answer) << c.name;
    } else {
      EXPECT_EQ(answer->rejected, std::string(kGenericPublicError)) << c.name;
    }
    // Checked after both accepted and refused saves, so a refusal is proven to have written
    // nothing.
    EXPECT_EQ(row().substr(0, c.row_prefix.size()), c.row_prefix) << c.name;
  }
}

TEST_F(OfficialReviewSettingsCommands, EverySaveRewritesItsTime) {
  call("save_official_review_settings", {{"settings", settings(20, "available", true)}});
  // The first save stores the starting instant with no fraction. After 1500 ms the same values are
  // saved again and the time gains ".500", so even an identical save rewrites updated_at.
  EXPECT_EQ(row(), "20|available|1|2026-03-01T10:00:00+00:00");
  clock_->advance(1500ms);
  call("save_official_review_settings", {{"settings", settings(20, "available", true)}});
  EXPECT_EQ(row(), "20|available|1|2026-03-01T10:00:01.500+00:00");
}

TEST_F(OfficialReviewSettingsCommands, TheBridgeRefusesMalformedSettings) {
  struct Case {
    const char* name;
    Json settings;
    std::string reason;
  };
  // Each refusal comes from reading the argument, before any save: the reason names the field and
  // the expected type or value, an array must hold exactly three elements, and an object is
  // checked for missing fields in the order batchSize, ordering, pronunciationAudioEnabled.
  const std::vector<Case> cases = {
      {"a fraction", settings(20.5, "available", true), "field `batchSize`: invalid type: expected an integer"},
      {"a text number", settings("20", "available", true), "field `batchSize`: invalid type: expected an integer"},
      {"a negative number", settings(-1, "available", true),
       "field `batchSize`: invalid value: expected a non-negative integer"},
      {"beyond 32 bits", settings(4294967296LL, "available", true),
       "field `batchSize`: invalid value: integer out of range for u32"},
      {"a null batch size", settings(nullptr, "available", true),
       "field `batchSize`: invalid type: expected an integer"},
      {"an ordering in another case", settings(20, "Shuffled", true),
       "field `ordering`: unknown variant `Shuffled`, expected one of `available`, `shuffled`, `subjectType`"},
      {"a number for the flag", settings(20, "available", 1),
       "field `pronunciationAudioEnabled`: invalid type: expected a boolean"},
      {"two elements", Json::array({20, "available"}), "invalid length 2, expected 3 elements"},
      {"four elements", Json::array({20, "available", true, 1}), "invalid length 4, expected 3 elements"},
      {"nothing", Json::object(), "missing field `batchSize`"},
      {"no flag, no ordering", Json{{"batchSize", 20}}, "missing field `ordering`"},
      {"no flag", Json{{"batchSize", 20}, {"ordering", "available"}}, "missing field `pronunciationAudioEnabled`"},
      {"a text", "20", "invalid type: expected a map or a sequence"},
  };
  for (const Case& c : cases) {
    auto answer = call("save_official_review_settings", {{"settings", c.settings}});
    EXPECT_EQ(answer->rejected,
              "invalid args `settings` for command `save_official_review_settings`: " + c.reason)
        << c.name;
  }
  // Nothing was saved, so the row still holds the defaults; 15 is the length of "20|available|1|".
  EXPECT_EQ(row().substr(0, 15), "20|available|1|");
}

TEST_F(OfficialReviewSettingsCommands, BothAreMainWindowCommands) {
  for (const char* name : {"get_official_review_settings", "save_official_review_settings"}) {
    // Both commands are called from the companion window with the same argument, and both get the
    // same unavailable text, so the window rule covers reading as well as saving.
    auto answer = call(name, {{"settings", settings(5, "shuffled", false)}}, kCompanion);
    EXPECT_EQ(answer->rejected, "COMMAND_UNAVAILABLE:This command is unavailable from this window.") << name;
  }
}

}  // namespace
}  // namespace yarno::app
