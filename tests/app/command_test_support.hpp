#pragma once
// Runs invocations through a dispatcher on a private runtime and records their answers.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <asio/io_context.hpp>

#include "app/commands.hpp"

namespace yarno::app::testing {

inline constexpr const char* kCompanion = "study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";

struct RecordingResponder final : Responder {
  int answers = 0;
  std::optional<Json> resolved;
  std::optional<std::string> rejected;
  bool rejected_null = false;
  void resolve(Json value) override { ++answers; resolved = std::move(value); }
  void reject(std::string text) override { ++answers; rejected = std::move(text); }
  void reject_null() override { ++answers; rejected_null = true; }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void build(CommandServices services) { dispatcher_.emplace(make_dispatcher(io_.get_executor(), services)); }

  // Dispatches and runs the runtime until the invocation is answered.
  std::shared_ptr<RecordingResponder> call(std::string name, Json args = Json::object(),
                                           std::string label = "main") {
    auto responder = std::make_shared<RecordingResponder>();
    bool handled = dispatcher_->dispatch({std::move(name), std::move(label), std::move(args), responder});
    EXPECT_TRUE(handled);
    io_.restart();
    while (responder->answers == 0 && io_.run_one_for(std::chrono::seconds(30)) > 0) {
    }
    EXPECT_EQ(responder->answers, 1);
    return responder;
  }

  // A command may go on after its answer (a progress pass, a character fetch, the losing side's
  // clean-up): let the tasks the test started end while the fixture's services still stand.
  void TearDown() override { drain(); }

  // Runs the runtime until no task is left, none has moved for a second (a task asleep on a
  // timer may never end) or ten seconds have passed (one polling a player may not either).
  void drain() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    io_.restart();
    while (std::chrono::steady_clock::now() < deadline && io_.run_one_for(std::chrono::seconds(1)) > 0) {
    }
  }

  asio::io_context io_;
  std::optional<Dispatcher> dispatcher_;
};

}  // namespace yarno::app::testing
