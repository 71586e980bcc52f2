// The update commands through the dispatcher: the status, the installation's window rule,
// and the restart, which answers false from a companion window, during a study, while the
// player runs and before the update is ready, and relaunches only at readyToRestart.

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/update_commands.hpp"
#include "command_test_support.hpp"

namespace yarno::app {
namespace {

using testing::kCompanion;

// A player whose only state is the playing flag the test sets; poll never reports anything.
class FlagPlayer final : public ImmersionPlayer {
 public:
  std::optional<ImmersionPoll> poll() override { return std::nullopt; }
  bool is_playing() override { return playing; }
  bool playing = false;
};

// Records each program path it is asked to restart instead of relaunching, so a test can count
// restarts and check the path.
class RecordingRestarter final : public updater::Restarter {
 public:
  void restart(const std::filesystem::path& program) override { programs.push_back(program); }
  std::vector<std::filesystem::path> programs;
};

// An updater whose check finds nothing newer and whose download always fails with "offline", used
// to drive the failed-download path.
class NoUpdater final : public updater::Updater {
 public:
  Result<updater::CheckAnswer, std::string> check() override { return updater::CheckAnswer(updater::NoNewerRelease{}); }
  Result<std::unique_ptr<updater::StagedArchive>, std::string> download(const updater::Release&,
                                                                        const updater::ChunkCallback&) override {
    return fail(std::string("offline"));
  }
  Result<void, std::string> install(updater::StagedArchive&) override { return {}; }
};

class UpdateCommandsTest : public testing::DispatcherTest {
 protected:
  // Builds an update service at version 0.1.0 in an updatable location with a fixed bundle path.
  // It then registers every table command as unbuilt and adds the update commands afterwards, so
  // those are the commands under test.
  UpdateCommandsTest() {
    updater::UpdateEnvironment env;
    env.current_version = "0.1.0";
    env.location = [] { return updater::InstallLocation::Updatable; };
    env.bundle = [] { return std::optional<std::filesystem::path>("/home/learner/.local/opt/Yarno.app"); };
    services_.updates = std::make_shared<updater::UpdateService>(env);
    services_.player = player_;
    services_.study = std::make_shared<StudySlot>();
    services_.restarter = restarter_;
    dispatcher_.emplace(io_.get_executor());
    for (const CommandInfo& info : command_table()) dispatcher_->add(info.name, unbuilt_command(info.name));
    add_update_commands(*dispatcher_, services_);
  }

  // Writes a state with the given phase and available version 0.2.0, leaving the other fields
  // empty.
  void phase(updater::UpdatePhase phase) { services_.updates->write(updater::UpdateState{phase, "0.2.0", {}, {}, {}}); }

  UpdateServices services_;
  std::shared_ptr<FlagPlayer> player_ = std::make_shared<FlagPlayer>();
  std::shared_ptr<RecordingRestarter> restarter_ = std::make_shared<RecordingRestarter>();
};

TEST_F(UpdateCommandsTest, StatusBeforeTheCheckIsIdleWithVersionAndLocation) {
  auto answer = call("get_update_status");
  ASSERT_TRUE(answer->resolved);
  EXPECT_EQ(json::write(*answer->resolved),
            R"({"phase":"idle","currentVersion":"0.1.0","availableVersion":null,"notes":null,)"
            R"("downloadedPercent":null,"location":"updatable","message":null})");
  // A companion window is refused the status with the unavailable-command text.
  auto refused = call("get_update_status", Json::object(), kCompanion);
  EXPECT_EQ(refused->rejected, "COMMAND_UNAVAILABLE:This command is unavailable from this window.");
}

TEST_F(UpdateCommandsTest, InstallWithNothingPendingAnswersThePresentationAndCompanionsGetNull) {
  phase(updater::UpdatePhase::UpToDate);
  auto answer = call("install_update");
  ASSERT_TRUE(answer->resolved);
  EXPECT_EQ((*answer->resolved)["phase"], "upToDate");
  // A companion's install call is rejected with null rather than with a text.
  auto refused = call("install_update", Json::object(), kCompanion);
  EXPECT_TRUE(refused->rejected_null);
}

TEST_F(UpdateCommandsTest, FailedDownloadIsReportedAndTheOfferIsUsedUp) {
  // Offers a release from the failing updater, so install_update tries the download and reports
  // its failure in the message.
  services_.updates->offer({std::make_shared<NoUpdater>(), updater::Release{"0.2.0", "notes", {}, "https://r/x", "s"}});
  phase(updater::UpdatePhase::Available);
  auto answer = call("install_update");
  ASSERT_TRUE(answer->resolved);
  EXPECT_EQ((*answer->resolved)["message"], "Yarno could not download the update.");
  // A second install answers exactly as the first did, so the used-up offer is not downloaded
  // again.
  EXPECT_EQ(*call("install_update")->resolved, *answer->resolved);
}

// Every case answers false: not yet ready, a companion window, a running player or a reserved
// study. Only the final call, with all of them cleared, relaunches.
TEST_F(UpdateCommandsTest, RestartWaitsForReadinessAndForTheLearner) {
  struct Case {
    const char* name;
    updater::UpdatePhase phase;
    std::string window;
    bool player_runs;
    bool study;
    Json expected;
  } cases[] = {
      {"available", updater::UpdatePhase::Available, "main", false, false, false},
      {"downloading", updater::UpdatePhase::Downloading, "main", false, false, false},
      {"a companion window", updater::UpdatePhase::ReadyToRestart, kCompanion, false, false, false},
      {"the player runs", updater::UpdatePhase::ReadyToRestart, "main", true, false, false},
      {"a study is reserved", updater::UpdatePhase::ReadyToRestart, "main", false, true, false},
  };
  // Each case must answer false, record no restart and leave the phase as it was set.
  for (const auto& c : cases) {
    phase(c.phase);
    player_->playing = c.player_runs;
    **services_.study->lock() = c.study ? std::optional<StudyPlayback>(StudyPlayback{}) : std::nullopt;
    auto answer = call("restart_for_update", Json::object(), c.window);
    ASSERT_TRUE(answer->resolved) << c.name;
    EXPECT_EQ(*answer->resolved, c.expected) << c.name;
    EXPECT_TRUE(restarter_->programs.empty()) << c.name;
    EXPECT_EQ(services_.updates->read().phase, c.phase) << c.name;
  }
  **services_.study->lock() = std::nullopt;
  player_->playing = false;
  phase(updater::UpdatePhase::ReadyToRestart);
  call("restart_for_update");
  ASSERT_EQ(restarter_->programs.size(), 1u);
  // The program relaunched is the bundle path with bin/yarno appended.
  EXPECT_EQ(restarter_->programs[0], "/home/learner/.local/opt/Yarno.app/bin/yarno");
}

}  // namespace
}  // namespace yarno::app
