// One study-time sync task against the fake account service: when it sends nothing, what it
// sends byte for byte, its three passes with their waits, and the answers it refuses.

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "database/study_time_sync.hpp"

namespace yarno::app {
namespace {

using testing::AccountTest;
using ::yarno::testing::FakeRequest;
using ::yarno::testing::FakeResponse;

// Both the fake service's request log and FailingSyncTransport match requests by this path.
constexpr const char* kSyncPath = "/api/desktop/study-time/sync";

class StudyTimeSyncTaskTest : public AccountTest {
 protected:
  // Creates an account in the fake service, stores an open session token in the vault and selects
  // that account as the study-time identity. The first test shows that selecting any other account
  // stops the sync.
  void sign_in() {
    account_ = service_.add_account("learner@example.test", "pw");
    vault_->set_stored(service_.open_session(account_));
    ASSERT_TRUE(database::select_study_time_account(*database_, account_).ok());
  }
  // Each segment starts one second after the previous one, counted from the fake clock's now, so
  // every call adds a distinct segment.
  void record(int segments) {
    for (int i = 0; i < segments; ++i) {
      ASSERT_TRUE(database::record_new_immersion_time_segment(*database_, clock_->now() + std::chrono::seconds(i)).ok());
    }
  }
  // Counts only sync POSTs, so the GET the task makes to check the session is left out of the
  // count.
  std::size_t sync_requests() { return service_.requests_to("POST", kSyncPath).size(); }
  std::int64_t account_ = 0;
};

// Four gates are checked in turn: no stored token, a selected account that is not the signed-in
// one, a session check answered 401, and the busy flag already set.
TEST_F(StudyTimeSyncTaskTest, NothingIsSentWithoutAMatchingSession) {
  sync_now();
  EXPECT_TRUE(service_.requests().empty()) << "no token";

  sign_in();
  ASSERT_TRUE(database::select_study_time_account(*database_, account_ + 1).ok());
  sync_now();
  EXPECT_EQ(sync_requests(), 0u) << "the identity is another account";

  ASSERT_TRUE(database::select_study_time_account(*database_, account_).ok());
  // Every GET, which here is the session check, gets 401; POSTs would still reach the fake
  // service.
  service_.set_intercept([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.method == "GET") return FakeResponse{.status = 401};
    return std::nullopt;
  });
  sync_now();
  EXPECT_EQ(sync_requests(), 0u);
  EXPECT_TRUE(vault_->stored().has_value()) << "the task never touches the session";

  // Setting busy_ by hand stands for a sync already running. The task must send nothing and leave
  // the flag true, because it did not set it.
  busy_->store(true);
  service_.set_intercept(nullptr);
  sync_now();
  EXPECT_EQ(sync_requests(), 0u) << "another sync holds the flag";
  EXPECT_TRUE(busy_->load());
}

TEST_F(StudyTimeSyncTaskTest, TheRequestIsExactAndAnAppliedAnswerIsAnnounced) {
  sign_in();
  ASSERT_TRUE(database::record_new_immersion_time_segment(*database_, clock_->now()).ok());
  // The pending operation is read before syncing, so its operation id and segment uid can be
  // spliced into the expected body.
  const auto pending = database::pending_study_time_sync(*database_);
  ASSERT_TRUE(pending.ok());
  const auto& op = pending->operations.front();
  sync_now();
  auto sent = service_.requests_to("POST", kSyncPath);
  ASSERT_EQ(sent.size(), 2u) << "a pass that sent operations is followed by one more";
  // Keys appear in sorted order. The first pass sends cursor 0, and a new segment carries
  // baseRevision 0 and deletedAt null. Both times are the fake clock's instant in UTC.
  EXPECT_EQ(sent[0].body, "{\"cursor\":0,\"operations\":[{\"operationId\":\"" + op.operation_id +
                              "\",\"segment\":{\"activity\":\"immersion\",\"baseRevision\":0,\"deletedAt\":null,"
                              "\"languageCode\":\"ja\",\"lastActiveAt\":\"2025-10-09T08:53:20+00:00\","
                              "\"startedAt\":\"2025-10-09T08:53:20+00:00\",\"uid\":\"" + op.segment.uid +
                              "\"}}],\"version\":1}");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + *vault_->stored());
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].header("user-agent"), "");
  // The follow-up pass sends no operations and uses the cursor 1 returned by the first answer.
  EXPECT_EQ(sent[1].body, "{\"cursor\":1,\"operations\":[],\"version\":1}");
  // Each applied answer is announced once, giving two events for the two passes.
  EXPECT_EQ(events_->count(), 2u);
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_outbox"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows("SELECT server_revision FROM study_time_segments"), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(busy_->load());

  sync_now();
  EXPECT_EQ(sync_requests(), 3u) << "nothing pending and nothing more: one request";
}

// 250 segments go out as 100, 100 and 50 operations in three requests, so one request holds at
// most 100 operations.
TEST_F(StudyTimeSyncTaskTest, ATaskSendsAtMostThreeRequests) {
  sign_in();
  record(250);
  sync_now();
  auto sent = service_.requests_to("POST", kSyncPath);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(json::parse_strict(sent[2].body).value()["operations"].size(), 50u);
  EXPECT_EQ(events_->count(), 3u);

  // Three passes of 100 send 300 of the 350 new segments, so 50 stay in the outbox because the
  // task stops after its third request.
  record(350);
  sync_now();
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_outbox"), (std::vector<std::string>{"50"}));

  // A feed that always has more: exactly three requests.
  sync_now();  // the 50 left
  const auto before = sync_requests();
  for (int i = 0; i < 10; ++i) {
    Json segment = Json::object();
    segment["uid"] = Uuid::v7().to_string();
    segment["activity"] = "wanikani";
    segment["startedAt"] = "2026-01-01T00:00:00+09:00";
    segment["lastActiveAt"] = "2026-01-01T00:01:00+09:00";
    service_.add_remote_segment(account_, segment);
  }
  // With a page size of 2 every answer has more to give. The three requests pull 2 segments each,
  // so 6 of the 10 remote segments arrive.
  service_.set_page_size(2);
  sync_now();
  EXPECT_EQ(sync_requests() - before, 3u);
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments WHERE activity='wanikani'"), (std::vector<std::string>{"6"}));
  // started_at is stored in UTC: 2026-01-01T00:00:00+09:00 becomes 2025-12-31T15:00:00+00:00.
  EXPECT_EQ(rows("SELECT DISTINCT started_at FROM study_time_segments WHERE activity='wanikani'"),
            (std::vector<std::string>{"2025-12-31T15:00:00+00:00"}));
}

// Fails the first `failures` sync requests at the transport level; passes the rest through.
class FailingSyncTransport final : public http::Client {
 public:
  FailingSyncTransport(std::shared_ptr<http::Client> inner, int failures) : inner_(std::move(inner)), failures_(failures) {}
  Result<http::Response, http::Error> send(const http::Request& request) override {
    // fetch_sub returns the value before it subtracts. With 3 failures the first three sync
    // requests see 3, 2 and 1 and fail, and later ones see 0 or less and pass. Requests to other
    // URLs never touch the counter.
    if (request.url.ends_with(kSyncPath) && failures_.fetch_sub(1) > 0) {
      return fail(http::Error{http::Error::Connect, "refused by the test"});
    }
    return inner_->send(request);
  }

 private:
  std::shared_ptr<http::Client> inner_;
  std::atomic<int> failures_;
};

TEST_F(StudyTimeSyncTaskTest, TransportFailuresAreRetriedAfterOneTwoAndFourSeconds) {
  sign_in();
  record(1);
  // The real client is built with an empty user agent, matching the empty user-agent header the
  // fixture's own requests carry.
  auto options = service_.client_options();
  options.user_agent.clear();
  auto real = *http::make_client(options);
  struct Case {
    int failures;
    std::vector<std::int64_t> waits;
    std::size_t events;
  };
  // Three transport failures must produce waits of 1, 2 and 4 seconds and no announcement. One
  // failure must produce a single 1-second wait, followed by the two normal passes announcing
  // twice.
  for (const Case& c : {Case{3, {1, 2, 4}, 0}, Case{1, {1}, 2}}) {
    sleeps_.clear();
    const auto announced = events_->count();
    auto failing = handles();
    failing.client = std::make_shared<integrations::account::AccountClient>(
        std::make_shared<FailingSyncTransport>(real, c.failures), service_.origin());
    bool done = false;
    // The task runs as a coroutine on the fixture's io context; run_until drives the context until
    // the completion handler sets done.
    asio::co_spawn(io_, sync_study_time(failing), [&](std::exception_ptr) { done = true; });
    run_until([&] { return done; });
    EXPECT_EQ(sleeps_, c.waits) << c.failures;
    // Events are counted from the total before each case, because the earlier case already
    // announced.
    EXPECT_EQ(events_->count() - announced, c.events) << c.failures;
    EXPECT_FALSE(busy_->load());
  }
  // After one failure the second request carries a fresh snapshot and succeeds.
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_outbox"), (std::vector<std::string>{"0"}));
}

// Each refused answer costs exactly one request with no retry. It announces nothing and leaves the
// one recorded operation in the outbox.
TEST_F(StudyTimeSyncTaskTest, RefusedAnswersChangeNothingAndAnnounceNothing) {
  sign_in();
  record(1);
  struct Case {
    const char* name;
    FakeResponse response;
  };
  const std::string valid_empty = "{\"version\":1,\"cursor\":0,\"hasMore\":false,\"acknowledgements\":[],\"changes\":[]}";
  std::string acks = "[";
  // Builds 101 acknowledgements, one more than the largest batch of operations a request carried
  // above.
  for (int i = 0; i < 101; ++i) acks += std::string(i ? "," : "") + "{\"operationId\":\"x\",\"segment\":{}}";
  acks += "]";
  const Case cases[] = {
      {"500", {.status = 500}},
      {"version 2", {.body = "{\"version\":2,\"cursor\":0,\"hasMore\":false,\"acknowledgements\":[],\"changes\":[]}"}},
      {"a cursor the store refuses",
       {.body = "{\"version\":1,\"cursor\":5,\"hasMore\":false,\"acknowledgements\":[],\"changes\":[]}"}},
      {"101 acknowledgements", {.body = "{\"version\":1,\"cursor\":0,\"hasMore\":false,\"acknowledgements\":" + acks +
                                        ",\"changes\":[]}"}},
      {"a body of 262145 bytes", {.body = valid_empty + std::string(262'145 - valid_empty.size(), ' ')}},
      {"a missing key", {.body = "{\"version\":1,\"cursor\":0,\"acknowledgements\":[],\"changes\":[]}"}},
      {"a repeated key", {.body = "{\"version\":1,\"version\":1,\"cursor\":0,\"hasMore\":false,\"acknowledgements\":[],"
                                  "\"changes\":[]}"}},
  };
  for (const Case& c : cases) {
    // The intercept captures c by reference and is replaced on every iteration, so each case
    // answers only its own response.
    service_.set_intercept([&](const FakeRequest& r) -> std::optional<FakeResponse> {
      if (r.path == kSyncPath) return c.response;
      return std::nullopt;
    });
    const auto before = sync_requests();
    sync_now();
    EXPECT_EQ(sync_requests() - before, 1u) << c.name << ": no retry";
    EXPECT_EQ(events_->count(), 0u) << c.name;
    EXPECT_EQ(rows("SELECT count(*) FROM study_time_outbox"), (std::vector<std::string>{"1"})) << c.name;
  }
  // Checks the padding arithmetic behind the 262145-byte case: the body's size plus its padding is
  // exactly 262145.
  ASSERT_EQ(valid_empty.size() + (262'145 - valid_empty.size()), 262'145u);
}

}  // namespace
}  // namespace yarno::app
