/*
 * Checks that the command dispatcher from make_dispatcher registers exactly the command table's
 * names and that unknown names return false without answering. The preference commands are also
 * checked: they round-trip through an in-memory store on a manual clock, refuse undecodable
 * arguments, and obey the window rule. Each call goes through DispatcherTest::call, which
 * dispatches and runs the private io_context until the RecordingResponder is answered once.
 * CommandsTest::rebuild swaps in a different store by building a new dispatcher, which is how
 * store errors and thrown exceptions are shown to reach the front end only as kGenericPublicError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/window_roles.hpp"
#include "command_test_support.hpp"
#include "core/error.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;

using testing::kCompanion;
using testing::RecordingResponder;

// A store whose every call fails with the given error, or throws.
struct FailingStore final : PreferenceStore {
  // When error is empty the store throws, which checks that an exception is turned into the same
  // public text as an error result.
  std::optional<AppError> error;  // throws when empty
  int calls = 0;
  // Counts every call before failing, so the test can verify how many store calls were actually
  // made.
  template <class T>
  Result<T> failure() {
    ++calls;
    if (!error) throw std::runtime_error("broken");
    return *error;
  }
  Result<AppearancePreference> appearance_preference() override { return failure<AppearancePreference>(); }
  Result<AppearancePreference> save_appearance_preference(AppearancePreference, UtcTime) override {
    return failure<AppearancePreference>();
  }
  Result<ReadingFont> reading_font() override { return failure<ReadingFont>(); }
  Result<ReadingFont> save_reading_font(ReadingFont, UtcTime) override { return failure<ReadingFont>(); }
};

class CommandsTest : public testing::DispatcherTest {
 protected:
  // clock_ is declared before store_, so it is already set when the constructor body builds the
  // dispatcher.
  CommandsTest() : store_(std::make_shared<InMemoryPreferenceStore>()) { rebuild(store_); }

  // Emplacing a new dispatcher replaces the old one; every later call uses the given store, and
  // the first services field is left empty.
  void rebuild(std::shared_ptr<PreferenceStore> store) { build(CommandServices{{}, std::move(store), clock_}); }

  // Prints the rejection when nothing resolved, and returns a marker instead of calling get on a
  // non-string so a failure is a mismatch, not a throw.
  std::string resolved_text(const std::shared_ptr<RecordingResponder>& r) {
    EXPECT_TRUE(r->resolved.has_value()) << r->rejected.value_or("");
    return r->resolved && r->resolved->is_string() ? r->resolved->get<std::string>() : "<not a string>";
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(1'700'000'000s));
  std::shared_ptr<InMemoryPreferenceStore> store_;
};

TEST_F(CommandsTest, DispatcherHoldsExactlyTheNamesOfTheTable) {
  std::set<std::string> table;
  for (const CommandInfo& info : command_table()) table.insert(std::string(info.name));
  auto registered = dispatcher_->registered_names();
  EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()), table);
  // The set comparison would not notice a name registered twice, so the count of 102 is checked as
  // well.
  EXPECT_EQ(registered.size(), 102u);
}

TEST_F(CommandsTest, UnknownNamesAreNotHandledAndRunNothing) {
  // Near misses of real names: plural, capital letter, truncated, misspelt, empty, and the
  // dispatch entry point itself.
  for (const char* name : {"get_appearance_preferences", "Get_appearance_preference", "get_appearance_preferenc",
                           "save_reading_fond", "", "dispatch_command"}) {
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_FALSE(dispatcher_->dispatch({name, "main", Json::object(), responder})) << name;
    io_.restart();
    // poll runs only handlers that are already ready, so any work queued by a wrongly handled name
    // would answer here.
    io_.poll();
    EXPECT_EQ(responder->answers, 0) << name;
  }
}

TEST_F(CommandsTest, PreferencesStartAtTheirDefaultsAndRoundTrip) {
  EXPECT_EQ(resolved_text(call("get_appearance_preference")), "auto");
  EXPECT_EQ(resolved_text(call("get_reading_font")), "rounded");
  EXPECT_EQ(resolved_text(call("save_appearance_preference", {{"preference", "dark"}})), "dark");
  // The font arrives as an object with one key mapped to null and is answered as the plain string
  // "mincho".
  EXPECT_EQ(resolved_text(call("save_reading_font", {{"font", {{"mincho", nullptr}}}})), "mincho");
  EXPECT_EQ(resolved_text(call("get_appearance_preference")), "dark");
  EXPECT_EQ(resolved_text(call("get_reading_font")), "mincho");
}

TEST_F(CommandsTest, SavingTheStoredValueAgainAnswersItAndRefreshesTheTime) {
  call("save_appearance_preference", {{"preference", "light"}});
  // The second save repeats the stored value 90 s later and still moves the update time to the new
  // clock time, so an unchanged value is saved anyway.
  clock_->advance(90s);
  EXPECT_EQ(resolved_text(call("save_appearance_preference", {{"preference", "light"}})), "light");
  EXPECT_EQ(store_->appearance_updated_at(), clock_->now());
}

TEST_F(CommandsTest, UndecodableValuesAreRefusedByTheBridgeAndStoreNothing) {
  // Only exact lowercase names are decoded; other strings, numbers, booleans, arrays, the empty
  // object, two-key objects, a non-null value and a wrongly cased key are refused, with text
  // naming the key in backticks and the command.
  const Json bad_values[] = {"Dark", "DARK", "night", "", 1, true, Json::array({"dark"}), Json::object(),
                             Json{{"dark", nullptr}, {"light", nullptr}}, Json{{"dark", 1}}, Json{{"Dark", nullptr}}};
  for (const Json& value : bad_values) {
    auto r = call("save_appearance_preference", {{"preference", value}});
    ASSERT_TRUE(r->rejected.has_value()) << value.dump();
    EXPECT_NE(r->rejected->find("`preference`"), std::string::npos) << *r->rejected;
    EXPECT_NE(r->rejected->find("save_appearance_preference"), std::string::npos) << *r->rejected;
  }
  // Missing key, null value, wrong key, and arguments that are not an object.
  for (const Json& args : {Json::object(), Json{{"preference", nullptr}}, Json{{"theme", "dark"}}, Json("dark")}) {
    EXPECT_TRUE(call("save_appearance_preference", args)->rejected.has_value()) << args.dump();
  }
  EXPECT_TRUE(call("save_reading_font", {{"font", "Rounded"}})->rejected.has_value());
  // After every refusal, the values are still the defaults and no update time was stored.
  EXPECT_EQ(resolved_text(call("get_appearance_preference")), "auto");
  EXPECT_EQ(resolved_text(call("get_reading_font")), "rounded");
  EXPECT_FALSE(store_->appearance_updated_at().has_value());
}

TEST_F(CommandsTest, WindowRuleOfThePreferenceCommands) {
  // get_reading_font is allowed from the companion, while the other three are refused from the
  // companion, from "Main" (case matters) and from a made-up companion label; nothing is stored.
  EXPECT_EQ(resolved_text(call("get_reading_font", Json::object(), kCompanion)), "rounded");
  struct Case {
    const char* name;
    Json args;
  };
  for (const Case& c : {Case{"get_appearance_preference", Json::object()},
                        Case{"save_appearance_preference", {{"preference", "dark"}}},
                        Case{"save_reading_font", {{"font", "gothic"}}}}) {
    for (const char* label : {kCompanion, "Main", "study-companion-x"}) {
      auto r = call(c.name, c.args, label);
      EXPECT_EQ(r->rejected.value_or(""), kCommandUnavailable) << c.name << " from " << label;
    }
  }
  EXPECT_FALSE(store_->appearance_updated_at().has_value());
  EXPECT_FALSE(store_->reading_font_updated_at().has_value());
}

TEST_F(CommandsTest, ArgumentsAreDecodedBeforeTheWindowCheck) {
  // A bad font from the companion gets the decoding error rather than kCommandUnavailable, so
  // arguments are decoded first.
  auto r = call("save_reading_font", {{"font", "comic"}}, kCompanion);
  ASSERT_TRUE(r->rejected.has_value());
  EXPECT_NE(*r->rejected, kCommandUnavailable);
  EXPECT_NE(r->rejected->find("`font`"), std::string::npos);
  // The unbuilt commands check that their keys are present first as well.
  r = call("get_episode_detail", Json::object(), kCompanion);
  ASSERT_TRUE(r->rejected.has_value());
  EXPECT_NE(r->rejected->find("missing required key episodeId"), std::string::npos) << *r->rejected;
}

TEST_F(CommandsTest, StoreFailuresReachTheFrontEndAsTheGenericPublicText) {
  auto failing = std::make_shared<FailingStore>();
  rebuild(failing);
  // Four failures, the last an empty optional that makes the store throw; each yields
  // kGenericPublicError, and with two calls per failure the store sees 8 calls.
  for (std::optional<AppError> error : {std::optional<AppError>(AppError::database(5, "database is locked")),
                                        std::optional<AppError>(AppError::UnsupportedDatabaseVersion),
                                        std::optional<AppError>(AppError::Busy), std::optional<AppError>()}) {
    failing->error = error;
    EXPECT_EQ(call("get_appearance_preference")->rejected.value_or(""), kGenericPublicError);
    EXPECT_EQ(call("save_reading_font", {{"font", "gothic"}})->rejected.value_or(""), kGenericPublicError);
  }
  EXPECT_EQ(failing->calls, 8);
}

TEST_F(CommandsTest, UnbuiltCommandsAnswerTheGenericTextAfterTheirChecks) {
  // get_dashboard passes from "main" and is refused from the companion; set_mpv_speed passes from
  // the companion; translate_current_line_locally is refused from "main". Commands that pass their
  // checks answer kGenericPublicError.
  EXPECT_EQ(call("get_dashboard")->rejected.value_or(""), kGenericPublicError);
  EXPECT_EQ(call("get_dashboard", Json::object(), kCompanion)->rejected.value_or(""), kCommandUnavailable);
  EXPECT_EQ(call("set_mpv_speed", {{"speed", 1.5}}, kCompanion)->rejected.value_or(""), kGenericPublicError);
  EXPECT_EQ(call("translate_current_line_locally", {{"cueToken", "t"}})->rejected.value_or(""), kCommandUnavailable);
}

TEST_F(CommandsTest, UpdateCommandsAnswerARefusedWindowWithAValue) {
  // The installation is rejected, but with null instead of the window text.
  auto r = call("install_update", Json::object(), kCompanion);
  EXPECT_TRUE(r->rejected_null);
  EXPECT_FALSE(r->resolved.has_value());
  EXPECT_FALSE(r->rejected.has_value());
  r = call("restart_for_update", Json::object(), kCompanion);
  ASSERT_TRUE(r->resolved.has_value());
  EXPECT_EQ(*r->resolved, false);
}

TEST_F(CommandsTest, SynchronousCommandsAnswerBeforeDispatchReturns) {
  // Every argument key is filled with "x" so key checks pass, and the answer is counted without
  // running io_, so a synchronous command must answer inside dispatch.
  for (const CommandInfo& info : command_table()) {
    if (!info.synchronous) continue;
    auto responder = std::make_shared<RecordingResponder>();
    Json args = Json::object();
    for (std::string_view key : info.argument_keys) args[std::string(key)] = "x";
    ASSERT_TRUE(dispatcher_->dispatch({std::string(info.name), "main", args, responder}));
    EXPECT_EQ(responder->answers, 1) << info.name;
  }
}

}  // namespace
}  // namespace yarno::app
