#pragma once
// The account commands and the study-time sync over the fake account service, an in-memory
// database and vault, on a private runtime.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "app/account_commands.hpp"
#include "app/command_table.hpp"
#include "app/study_time_sync_task.hpp"
#include "command_test_support.hpp"
#include "database/study_time.hpp"
#include "support/fake_account_service.hpp"
#include "support/memory_credential_vault.hpp"
#include "../database/database_test_support.hpp"

namespace yarno::app::testing {

struct AccountEventNames final : EventSink {
  void emit(std::string_view event, const Json&) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event);
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class AccountTest : public DispatcherTest {
 protected:
  AccountTest() {
    auto options = service_.client_options();
    options.user_agent.clear();  // as the app's shared client
    auto http = http::make_client(options);
    EXPECT_TRUE(http.ok());
    client_ = std::make_shared<integrations::account::AccountClient>(*http, service_.origin());
    auto opened = database::Database::open_in_memory();
    EXPECT_TRUE(opened.ok());
    database_ = std::move(opened).value();
    dispatcher_.emplace(io_.get_executor());
    for (const CommandInfo& info : command_table()) dispatcher_->add(info.name, unbuilt_command(info.name));
    AccountServices services;
    services.database = database_;
    services.vault = vault_;
    services.client = client_;
    services.busy = busy_;
    services.generation = generation_;
    services.start_sync = [this] {
      ++syncs_started_;
      if (run_syncs_) start_study_time_sync(io_.get_executor(), handles());
    };
    services.send_sign_out = [this](std::string token) { client_->sign_out(token); };
    add_account_commands(*dispatcher_, services);
  }

  StudyTimeSyncHandles handles() {
    StudyTimeSyncHandles h;
    h.database = database_;
    h.vault = vault_;
    h.client = client_;
    h.busy = busy_;
    h.generation = generation_;
    h.events = events_;
    h.clock = clock_;
    h.sleep = [this](std::chrono::seconds wait) -> asio::awaitable<void> {
      sleeps_.push_back(wait.count());
      co_return;
    };
    return h;
  }
  // Runs one sync to its end on the test's runtime.
  void sync_now() {
    bool done = false;
    asio::co_spawn(io_, sync_study_time(handles()), [&](std::exception_ptr) { done = true; });
    run_until([&] { return done; });
  }
  template <class Done>
  void run_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.run_one_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(done());
  }
  std::string answer(const std::shared_ptr<RecordingResponder>& r) {
    if (r->rejected) return "rejected: " + *r->rejected;
    return r->resolved ? json::write(*r->resolved) : "<none>";
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    (void)database_->with_connection([&](database::Connection& c) -> Status {
      out = database::testing::query_rows(c, sql);
      return {};
    });
    return out;
  }
  std::string current_account() {
    auto r = rows("SELECT coalesce(account_id,'none') FROM current_study_time_account");
    return r.empty() ? "" : r.front();
  }

  ::yarno::testing::FakeAccountService service_;
  std::shared_ptr<integrations::account::AccountClient> client_;
  std::shared_ptr<database::Database> database_;
  std::shared_ptr<::yarno::testing::MemoryCredentialVault> vault_ =
      std::make_shared<::yarno::testing::MemoryCredentialVault>();
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<AccountEventNames> events_ = std::make_shared<AccountEventNames>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(std::chrono::seconds(1'760'000'000)));
  std::vector<std::int64_t> sleeps_;
  std::atomic<int> syncs_started_{0};
  bool run_syncs_ = false;
};

}  // namespace yarno::app::testing
