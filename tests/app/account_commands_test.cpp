// The account commands through the dispatcher over the fake account service: the two halves of
// a session (token in the vault, current study-time account in the database) changing together,
// the sentences of each refusal, and the ordering against a running study-time sync.

#include <gtest/gtest.h>

#include <thread>

#include "account_test_support.hpp"
#include "app/config.hpp"
#include "app/study_time_commands.hpp"

namespace yarno::app {
namespace {

using testing::AccountTest;
using ::yarno::testing::FakeRequest;
using ::yarno::testing::FakeResponse;

// Answers are compared as text, so this exact key order and spacing must match.
const std::string kNotConnected = R"({"connected":false,"email":null})";
// This is the sentence given when a local step, the database or the vault, fails rather than the
// service.
const std::string kGeneric = "rejected: Yarno could not complete that local action.";

class AccountCommandsTest : public AccountTest {
 protected:
  Json credentials(std::string email, std::string password) {
    Json args = Json::object();
    args["email"] = std::move(email);
    args["password"] = std::move(password);
    return args;
  }
};

// A sign-in must write the token to the vault, set the current study-time account to the service's
// account id and start exactly one sync. A sign-out must clear both and end the session on the
// service.
TEST_F(AccountCommandsTest, SignInStoresBothHalvesAndSignOutRemovesThem) {
  EXPECT_EQ(answer(call("get_account_connection")), kNotConnected);
  EXPECT_TRUE(service_.requests().empty()) << "no token: nothing is sent";

  const auto id = service_.add_account("learner@example.test", "correct horse battery");
  EXPECT_EQ(answer(call("connect_account", credentials("learner@example.test", "correct horse battery"))),
            R"({"connected":true,"email":"learner@example.test"})");
  EXPECT_EQ(current_account(), std::to_string(id));
  ASSERT_TRUE(vault_->stored().has_value());
  EXPECT_EQ(syncs_started_, 1);
  EXPECT_EQ(answer(call("get_account_connection")), R"({"connected":true,"email":"learner@example.test"})");

  const std::string token = *vault_->stored();
  // The token lives in the vault alone: no row of any table holds it.
  for (const std::string& table : rows("SELECT name FROM sqlite_master WHERE type='table'")) {
    for (const std::string& row : rows("SELECT * FROM \"" + table + "\"")) {
      EXPECT_EQ(row.find(token), std::string::npos) << table;
    }
  }
  EXPECT_EQ(answer(call("disconnect_account")), kNotConnected);
  EXPECT_EQ(vault_->stored(), std::nullopt);
  EXPECT_EQ(current_account(), "none");
  auto deletes = service_.requests_to("DELETE", "/api/desktop/session");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].header("authorization"), "Bearer " + token);

  // Signed out already: nothing to end on the service.
  EXPECT_EQ(answer(call("disconnect_account")), kNotConnected);
  // The count stays at 1 because an empty vault gives nothing to send.
  EXPECT_EQ(service_.requests_to("DELETE", "/api/desktop/session").size(), 1u);
}

// Only a 403 from the identity check clears the vault and the current account. Server errors, a
// redirect, rate limiting and a malformed identity body all keep both halves. A case that wrongly
// signed out would fail the next case's token precondition.
TEST_F(AccountCommandsTest, OnlyARejectedSessionCheckSignsOut) {
  const auto id = service_.add_account("learner@example.test", "pw");
  ASSERT_EQ(answer(call("connect_account", credentials("learner@example.test", "pw"))).substr(0, 17),
            R"({"connected":true)");
  struct Case {
    const char* name;
    FakeResponse response;
    std::string expected;
    bool signed_out;
  };
  const Case cases[] = {
      {"500", {.status = 500}, "rejected: Yarno could not verify this account.", false},
      {"503", {.status = 503}, "rejected: Yarno could not verify this account.", false},
      {"302", {.status = 302, .headers = {{"Location", "https://account.yarno.test/"}}},
       "rejected: Yarno could not verify this account.", false},
      {"429", {.status = 429}, "rejected: Yarno could not verify this account.", false},
      {"an invalid identity", {.body = "{\"email\":\"x\"}"}, "rejected: Yarno received an invalid account response.",
       false},
      {"403", {.status = 403}, kNotConnected, true},
  };
  for (const Case& c : cases) {
    const auto token = vault_->stored();
    ASSERT_TRUE(token.has_value()) << c.name;
    // Only GET requests are intercepted; the rest reach the fake service. The lambda captures c by
    // reference, so the intercept is cleared after the loop, before c goes out of scope.
    service_.set_intercept([&](const FakeRequest& r) -> std::optional<FakeResponse> {
      if (r.method == "GET") return c.response;
      return std::nullopt;
    });
    EXPECT_EQ(answer(call("get_account_connection")), c.expected) << c.name;
    EXPECT_EQ(vault_->stored().has_value(), !c.signed_out) << c.name;
    EXPECT_EQ(current_account(), c.signed_out ? "none" : std::to_string(id)) << c.name;
  }
  service_.set_intercept(nullptr);
  // A later check with the service reachable signs in again when the token was kept.
  vault_->set_stored(service_.open_session(id));
  EXPECT_EQ(answer(call("get_account_connection")), R"({"connected":true,"email":"learner@example.test"})");
  EXPECT_EQ(current_account(), std::to_string(id));
}

TEST_F(AccountCommandsTest, ArgumentsOutsideTheirLimitsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  };
  Json long_handoff = Json::object();
  // 129 bytes is one past the handoff length that claim_account accepts.
  long_handoff["handoff"] = std::string(129, 'h');
  Json empty_handoff = Json::object();
  empty_handoff["handoff"] = "";
  const std::string invalid_registration =
      "rejected: Use a valid email and a password of at least 12 characters.";
  const Case cases[] = {
      {"connect_account", credentials(std::string(161, 'e'), "pw"), "rejected: Invalid account credentials."},
      {"connect_account", credentials("a@b.c", std::string(129, 'p')), "rejected: Invalid account credentials."},
      {"register_account", credentials("a@b.c", std::string(11, 'p')), invalid_registration},
      {"register_account", credentials("a@b.c", std::string(73, 'p')), invalid_registration},
      {"register_account", credentials("ab", std::string(12, 'p')), invalid_registration},
      {"claim_account", long_handoff, "rejected: That confirmation could not be completed. Sign in instead."},
      {"claim_account", empty_handoff, "rejected: That confirmation could not be completed. Sign in instead."},
  };
  // Each refused call must be answered before any request reaches the fake service, which the
  // empty request log confirms next.
  for (const Case& c : cases) EXPECT_EQ(answer(call(c.command, c.args)), c.expected) << c.command;
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(generation_->load(), 2u) << "even a refused sign-in stops a running sync";

  // Empty texts pass the sign-in check; 12 and 72 bytes pass registration's.
  EXPECT_EQ(answer(call("connect_account", credentials("", ""))), "rejected: That email or password was not accepted.");
  // The fake service numbers handoffs in order, so "handoff-1" here shows that none of the refused
  // registrations reached it.
  EXPECT_EQ(answer(call("register_account", credentials("a@b.c", std::string(12, 'p')))), "\"handoff-1\"");
  EXPECT_EQ(answer(call("register_account", credentials("d@e.f", std::string(72, 'p')))), "\"handoff-2\"");
}

// A claim before confirmation answers null with nothing stored and no sync. After confirmation,
// the same handoff signs in as account 1.
TEST_F(AccountCommandsTest, AClaimSignsInOnceTheRegistrationIsConfirmed) {
  EXPECT_EQ(answer(call("register_account", credentials("new@example.test", "a long password"))), "\"handoff-1\"");
  EXPECT_EQ(current_account(), "none");
  Json claim = Json::object();
  claim["handoff"] = "handoff-1";
  EXPECT_EQ(answer(call("claim_account", claim)), "null");
  EXPECT_EQ(vault_->stored(), std::nullopt);
  EXPECT_EQ(syncs_started_, 0);
  service_.confirm("new@example.test");
  EXPECT_EQ(answer(call("claim_account", claim)), R"({"connected":true,"email":"new@example.test"})");
  EXPECT_EQ(current_account(), "1");
  EXPECT_EQ(syncs_started_, 1);
}

TEST_F(AccountCommandsTest, AFailingSelectionTakesTheSavedTokenBackAndReleasesTheFlag) {
  service_.add_account("learner@example.test", "pw");
  // The trigger aborts any update that sets a non-null account id. The selection step therefore
  // fails after the new token was saved, and the vault must end empty instead of keeping it or the
  // earlier token.
  ASSERT_TRUE(database_->with_connection([](database::Connection& c) {
    return c.exec("CREATE TRIGGER refuse BEFORE UPDATE ON current_study_time_account WHEN NEW.account_id IS NOT NULL "
                  "BEGIN SELECT RAISE(ABORT,'no'); END");
  }).ok());
  vault_->set_stored("earlier-token");
  EXPECT_EQ(answer(call("connect_account", credentials("learner@example.test", "pw"))), kGeneric);
  EXPECT_EQ(vault_->stored(), std::nullopt);
  EXPECT_FALSE(busy_->load());
  EXPECT_EQ(syncs_started_, 0);

  // The second path fails at saving the token instead. It gives the same generic sentence and must
  // release the busy flag too.
  vault_->set_failures({.save = AppError::CredentialServiceUnavailable});
  EXPECT_EQ(answer(call("connect_account", credentials("learner@example.test", "pw"))), kGeneric);
  EXPECT_FALSE(busy_->load());
}

// A sync is held inside the fake service, and a releaser thread frees it after 300 ms. If
// disconnect_account returned before the release, released would still be false.
TEST_F(AccountCommandsTest, SignOutDuringAHeldSyncAnswersAfterItEndsAndDropsItsAnswer) {
  const auto id = service_.add_account("learner@example.test", "pw");
  ASSERT_EQ(answer(call("connect_account", credentials("learner@example.test", "pw"))).substr(0, 17),
            R"({"connected":true)");
  ASSERT_TRUE(database::record_immersion_time(*database_, clock_->now()).ok());
  service_.hold_sync();
  bool sync_done = false;
  asio::co_spawn(io_, sync_study_time(handles()), [&](std::exception_ptr) { sync_done = true; });
  // Drives io_ until the spawned sync has reached the fake service and is held there.
  run_until([&] { return service_.wait_for_held_sync(std::chrono::milliseconds(0)); });

  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    service_.release_sync();
  });
  auto signed_out = call("disconnect_account");
  EXPECT_TRUE(released.load()) << "sign-out waited for the running sync";
  // Joined before any later check so the thread never outlives the locals it captured.
  releaser.join();
  EXPECT_EQ(answer(signed_out), kNotConnected);
  run_until([&] { return sync_done; });
  // The dropped answer leaves the recorded time in the outbox and the cursor at 0.
  EXPECT_EQ(events_->count(), 0u) << "the answer was not applied";
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_outbox"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(rows("SELECT cursor FROM study_time_sync_state"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(current_account(), "none");
  (void)id;
}

}  // namespace
}  // namespace yarno::app

namespace yarno::app {
namespace {

// Adds the study-time commands to the same dispatcher. The database and clock are shared with the
// account fixture, and start_sync counts calls in syncs_started_.
class LearningTimeCommandTest : public testing::AccountTest {
 protected:
  LearningTimeCommandTest() {
    StudyTimeServices services;
    services.database = database_;
    services.clock = clock_;
    services.learning_time_sites = kAppConfig.learning_time_sites;
    services.start_sync = [this] { ++syncs_started_; };
    add_study_time_commands(*dispatcher_, services);
  }
  // The window is ten minutes. The test below shows 600 active seconds accepted and 599 refused.
  Json observation(std::uint32_t seconds) {
    Json value = Json::object();
    value["version"] = 1;
    value["site"] = "https://www.netflix.com";
    value["startedAt"] = "2026-03-01T10:00:00Z";
    value["endedAt"] = "2026-03-01T10:10:00Z";
    value["activeSeconds"] = seconds;
    Json args = Json::object();
    args["observation"] = value;
    return args;
  }
};

// Repeating the same observation still starts a sync but adds no second segment row.
TEST_F(LearningTimeCommandTest, AnAcceptedObservationStartsASyncEvenWhenRepeated) {
  EXPECT_EQ(answer(call("record_learning_time", observation(600))), "null");
  EXPECT_EQ(answer(call("record_learning_time", observation(600))), "null");
  EXPECT_EQ(syncs_started_, 2);
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments"), (std::vector<std::string>{"1"}));

  // rfind with position 0 only matches at the start, so this checks that the answer begins with
  // "rejected: ".
  EXPECT_EQ(answer(call("record_learning_time", observation(599))).rfind("rejected: ", 0), 0u);
  EXPECT_EQ(syncs_started_, 2) << "no sync after a refusal";
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments"), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace yarno::app
