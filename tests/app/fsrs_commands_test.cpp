// The two FSRS settings commands through the dispatcher over an in-memory database: the
// answer record, the bridge's argument errors, the window rule and the generic failures.

#include <gtest/gtest.h>

#include <regex>

#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "core/error.hpp"
#include "database/settings.hpp"
#include "domain/fsrs_parameters.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using testing::kCompanion;
using testing::RecordingResponder;

// Each test starts from a freshly opened in-memory database held in state_.
class FsrsCommandsTest : public testing::DispatcherTest {
 protected:
  FsrsCommandsTest() {
    state_->database = database::Database::open_in_memory().value();
    build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  }

  // The expected parameters object, built from the domain defaults.
  Json defaults() const { return domain::fsrs_parameters_json(domain::default_fsrs_parameters()); }

  Json resolved(const std::shared_ptr<RecordingResponder>& r) {
    EXPECT_TRUE(r->resolved.has_value()) << r->rejected.value_or("");
    return r->resolved.value_or(Json());
  }

  // value() throws on a failed read, which ends the test instead of comparing against garbage.
  std::string stored_text() { return database::fsrs_parameters_json(*state_->database).value(); }
  std::string stored_updated_at() {
    return state_->database
        ->with_connection([](database::Connection& connection) -> Result<std::string> {
          YARNO_TRY_ASSIGN(auto statement, connection.prepare("SELECT updated_at FROM fsrs_settings WHERE id=1"));
          YARNO_TRY_ASSIGN(bool row, statement.step());
          // A missing row turns into an error, so value() below throws instead of returning text.
          if (!row) return AppError::UnsupportedDatabaseVersion;
          return statement.column_text(0);
        })
        .value();
  }
  void store_raw(const std::string& text) {
    ASSERT_TRUE(state_->database
                    ->with_connection([&](database::Connection& connection) -> Status {
                      // Writes the text without any validation, to leave a stored row that later
                      // reads cannot accept.
                      YARNO_TRY(connection.execute("UPDATE fsrs_settings SET parameters_json=?1", text));
                      return {};
                    })
                    .ok());
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'700'000'000s));
};

TEST_F(FsrsCommandsTest, AFreshDatabaseAnswersTheSeededDefaultsWithTheirTags) {
  Json answer = resolved(call("get_fsrs_settings"));
  ASSERT_TRUE(answer.is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // The answer has exactly these three keys, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"algorithmVersion", "parameterVersion", "parameters"}));
  EXPECT_EQ(answer["algorithmVersion"], std::string(domain::kFsrsAlgorithmVersion));
  // The version is the fixed prefix followed by 64 lowercase hex characters.
  EXPECT_TRUE(std::regex_match(answer["parameterVersion"].get<std::string>(),
                               std::regex("yarno-fsrs-v1-[0-9a-f]{64}")));
  // The parameters are echoed exactly as stored, byte for byte.
  EXPECT_EQ(json::write(answer["parameters"]), stored_text());
  EXPECT_EQ(answer["parameters"], defaults());
}

TEST_F(FsrsCommandsTest, SavingChangesTheVersionOnlyWhenAValueChanges) {
  const Json original = resolved(call("get_fsrs_settings"));
  // Advancing the clock makes any write visible in updated_at.
  clock_->advance(3600s);
  Json same = resolved(call("save_fsrs_settings", {{"parameters", defaults()}}));
  // Saving unchanged values answers the same record, with the same version.
  EXPECT_EQ(same, original);
  // The row is still rewritten, because updated_at moves to the new clock time.
  EXPECT_EQ(stored_updated_at(), format_rfc3339(clock_->now()));

  struct Change {
    const char* key;
    Json value;
  };
  const Change changes[] = {
      {"requestRetention", 0.85}, {"maximumInterval", 365}, {"enableFuzz", true}, {"enableShortTerm", false},
      {"learningStepsMinutes", Json::array({1, 10, 60})}, {"relearningStepsMinutes", Json::array()},
  };
  std::set<std::string> versions{original["parameterVersion"].get<std::string>()};
  for (const Change& change : changes) {
    Json parameters = defaults();
    parameters[change.key] = change.value;
    Json answer = resolved(call("save_fsrs_settings", {{"parameters", parameters}}));
    EXPECT_EQ(answer["parameters"], parameters) << change.key;
    EXPECT_EQ(answer["algorithmVersion"], original["algorithmVersion"]) << change.key;
    // insert().second is true only for an unseen version, so each single-value change gives a
    // version different from the original and from every other case.
    EXPECT_TRUE(versions.insert(answer["parameterVersion"].get<std::string>()).second) << change.key;
    // A later read returns exactly what the save answered.
    EXPECT_EQ(resolved(call("get_fsrs_settings")), answer) << change.key;
  }
  Json weights = defaults();
  // Changing a single weight also changes the version.
  weights["weights"][3] = 8.0;
  EXPECT_TRUE(versions.insert(resolved(call("save_fsrs_settings", {{"parameters", weights}}))["parameterVersion"]
                                  .get<std::string>())
                  .second);
}

TEST_F(FsrsCommandsTest, OtherKeyOrdersAndNumberFormsAreAnsweredInTheFixedForm) {
  Json shuffled = Json::object();
  const Json base = defaults();
  for (const char* key : {"relearningStepsMinutes", "weights", "enableFuzz", "maximumInterval",
                          "learningStepsMinutes", "enableShortTerm", "requestRetention"}) {
    shuffled[key] = base[key];
  }
  // Weight 3 is sent as the integer 8 and comes back stored as 8.0.
  shuffled["weights"][3] = 8;  // a whole number
  // An unknown key does not cause a rejection.
  shuffled["comment"] = "skipped";
  Json answer = resolved(call("save_fsrs_settings", {{"parameters", shuffled}}));
  // The weights stay in their fixed order, and the first three defaults are untouched.
  EXPECT_NE(stored_text().find("\"weights\":[0.212,1.2931,2.3065,8.0,6.4133,"), std::string::npos) << stored_text();
  EXPECT_EQ(json::write(answer["parameters"]), stored_text());
  // The stored text starts with requestRetention and maximumInterval whatever order the input
  // used.
  EXPECT_EQ(stored_text().rfind("{\"requestRetention\":0.9,\"maximumInterval\":36500,", 0), 0u) << stored_text();

  // The array form in key order reads the same record.
  Json as_array = Json::array();
  // Builds the array form from the answered values in their written order, and saving it yields
  // the identical answer, version included.
  for (const auto& [key, value] : answer["parameters"].items()) as_array.push_back(value);
  EXPECT_EQ(resolved(call("save_fsrs_settings", {{"parameters", as_array}})), answer);
}

TEST_F(FsrsCommandsTest, ValuesOutsideTheLimitsFailWithTheGenericTextAndKeepTheRow) {
  const std::string before = stored_text();
  const std::string updated_before = stored_updated_at();
  struct Case {
    const char* key;
    Json value;
  };
  Json twenty = defaults()["weights"];
  // One weight short of the default list.
  twenty.erase(twenty.size() - 1);
  // Rejected values: a retention of 0, below 0 or above 1; an interval of 0 or 36501, while the
  // default is 36500; a zero learning step; repeated or decreasing steps; and a relearning step of
  // 52,560,001 minutes.
  const Case cases[] = {
      {"requestRetention", 0},       {"requestRetention", 1.01},        {"requestRetention", -0.5},
      {"requestRetention", 1e300},   {"maximumInterval", 0},            {"maximumInterval", 36501},
      {"weights", twenty},           {"learningStepsMinutes", {0}},     {"learningStepsMinutes", {5, 5}},
      {"relearningStepsMinutes", {10, 5}}, {"relearningStepsMinutes", {52'560'001}},
  };
  // Moving the clock first means a stray write would show up as a changed updated_at.
  clock_->advance(60s);
  for (const Case& c : cases) {
    Json parameters = defaults();
    parameters[c.key] = c.value;
    auto r = call("save_fsrs_settings", {{"parameters", parameters}});
    // Every limit failure answers the same generic public text, with no detail about which value
    // was wrong.
    EXPECT_EQ(r->rejected.value_or("<resolved>"), kGenericPublicError) << c.key << " " << c.value.dump();
  }
  // Neither the parameters nor the timestamp moved, so no failed save wrote anything.
  EXPECT_EQ(stored_text(), before);
  EXPECT_EQ(stored_updated_at(), updated_before);
}

TEST_F(FsrsCommandsTest, UnreadableArgumentsAreTheBridgesErrorBeforeTheWindowCheck) {
  Json long_weights = defaults();
  // One weight more than the defaults is refused while the arguments are read.
  long_weights["weights"].push_back(0.1);
  Json long_steps = defaults();
  long_steps["learningStepsMinutes"] = Json::array();
  // Thirty-three learning steps are likewise too many to read.
  for (int i = 1; i <= 33; ++i) long_steps["learningStepsMinutes"].push_back(i);
  Json missing = defaults();
  missing.erase("enableFuzz");
  Json wrong_type = defaults();
  wrong_type["enableShortTerm"] = "yes";
  Json fractional_step = defaults();
  fractional_step["relearningStepsMinutes"] = {1.5};
  struct Case {
    Json args;
    const char* reason;  // a part of the bridge's text
  };
  const Case cases[] = {
      {{{"parameters", long_weights}}, "too many values"},
      {{{"parameters", long_steps}}, "too many values"},
      {{{"parameters", missing}}, "enableFuzz"},
      {{{"parameters", wrong_type}}, "`parameters`"},
      {{{"parameters", fractional_step}}, "`parameters`"},
      {{{"parameters", "defaults"}}, "`parameters`"},
      {Json::object(), "missing required key parameters"},
      {{{"parameters", nullptr}}, "missing required key parameters"},
  };
  const std::string before = stored_text();
  for (const Case& c : cases) {
    // The companion window gets the same decoding error, so argument reading happens before the
    // window rule.
    for (const char* label : {"main", kCompanion}) {
      auto r = call("save_fsrs_settings", c.args, label);
      ASSERT_TRUE(r->rejected.has_value()) << c.args.dump();
      EXPECT_NE(r->rejected->find(c.reason), std::string::npos) << *r->rejected;
      // Each bridge error names the command as well as the reason.
      EXPECT_NE(r->rejected->find("save_fsrs_settings"), std::string::npos) << *r->rejected;
    }
  }
  EXPECT_EQ(stored_text(), before);
}

TEST_F(FsrsCommandsTest, OnlyTheMainWindowMayCallThem) {
  Json changed = defaults();
  changed["enableFuzz"] = true;
  const std::string before = stored_text();
  // Only the exact label "main" passes: the companion, a different case, a look-alike label and an
  // empty label are all refused.
  for (const char* label : {kCompanion, "Main", "study-companion-x", ""}) {
    EXPECT_EQ(call("get_fsrs_settings", Json::object(), label)->rejected.value_or(""), kCommandUnavailable) << label;
    EXPECT_EQ(call("save_fsrs_settings", {{"parameters", changed}}, label)->rejected.value_or(""),
              kCommandUnavailable)
        << label;
  }
  // A refused save leaves the stored text untouched.
  EXPECT_EQ(stored_text(), before);
}

TEST_F(FsrsCommandsTest, AStoredRowThatNoLongerReadsFailsUntilAValidSaveRepairsIt) {
  // A too-short array, an empty object and an out-of-range retention each make the read fail.
  for (const char* stored : {"[1,2]", "{}", R"({"requestRetention":0})"}) {
    store_raw(stored);
    EXPECT_EQ(call("get_fsrs_settings")->rejected.value_or(""), kGenericPublicError) << stored;
  }
  // A valid save overwrites the unreadable row, and reads work again.
  Json repaired = resolved(call("save_fsrs_settings", {{"parameters", defaults()}}));
  EXPECT_EQ(repaired["parameters"], defaults());
  EXPECT_EQ(resolved(call("get_fsrs_settings")), repaired);
}

TEST_F(FsrsCommandsTest, StoreFailuresAnswerTheGenericText) {
  // No database managed at all, then a database whose lock is poisoned.
  build(CommandServices{{}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  EXPECT_EQ(call("get_fsrs_settings")->rejected.value_or(""), kGenericPublicError);
  EXPECT_EQ(call("save_fsrs_settings", {{"parameters", defaults()}})->rejected.value_or(""), kGenericPublicError);

  build(CommandServices{{state_, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(), clock_});
  // The thrown exception escapes with_connection and is swallowed here; both commands then answer
  // the generic text.
  try {
    (void)state_->database->with_connection([](database::Connection&) -> Status { throw std::runtime_error("x"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("get_fsrs_settings")->rejected.value_or(""), kGenericPublicError);
  EXPECT_EQ(call("save_fsrs_settings", {{"parameters", defaults()}})->rejected.value_or(""), kGenericPublicError);
}

}  // namespace
}  // namespace yarno::app
