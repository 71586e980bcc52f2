// The playback watcher with the real mpv, headless, on clips made by ffmpeg: a clip watched to
// its end leaves an attempt, a completion and an AniList intent (and in automatic mode a pass
// that asks AniList for the viewer); a clip closed early leaves a stopped attempt only.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>

#include <thread>

#include "database/settings.hpp"
#include "integrations/mpv/mpv_test_support.hpp"
#include "playback_watcher_support.hpp"

namespace yarno::app::anilist_progress {
namespace {

using namespace std::chrono_literals;
namespace mpv_testing = integrations::mpv::testing;
using yarno::testing::AniListOperation;

class PlaybackWatcherMpvTest : public testing::PlaybackWatcherTest {
 protected:
  static void SetUpTestSuite() {
    mpv_ = mpv_testing::system_binary("mpv");
    auto ffmpeg = mpv_testing::system_binary("ffmpeg");
    if (!mpv_ || !ffmpeg) return;
    media_ = std::make_unique<mpv_testing::ScratchDir>();
    clips_ok_ = mpv_testing::make_clip(*ffmpeg, *media_ / "short.mkv", 20) &&
                mpv_testing::make_clip(*ffmpeg, *media_ / "long.mkv", 70);
  }
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    if (!mpv_ || !media_) GTEST_SKIP() << "mpv and ffmpeg are needed at /usr/bin or /usr/local/bin";
    ASSERT_TRUE(clips_ok_) << "ffmpeg could not make the test clips";
    PlaybackWatcherTest::SetUp();
    const auto wrapper = scratch_ / "mpv-headless";
    mpv_testing::write_bytes(wrapper, "#!/bin/sh\nexec " + mpv_->string() +
                                          " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    std::filesystem::create_directories(scratch_ / "data");
    controller_ = integrations::mpv::MpvController::create(scratch_ / "data", {{wrapper}, 30s});
    runtime_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    if (watcher_.joinable()) {
      if (session_) controller_->stop_session(*session_);
      watcher_.join();
    }
    server_.release();  // a pass held at the viewer request (after a failed check) goes on
    // The pass ends; a delayed pass it may have arranged sleeps on and is dropped.
    mpv_testing::eventually([this] { return !handle_.anilist_sync_running->load(); }, 15s);
    work_.reset();
    io_.stop();
    if (runtime_.joinable()) runtime_.join();
  }

  // Launches the clip and starts the watcher on a thread of its own, as the launchers do.
  void watch(const char* clip, float speed = 1.0f) {
    auto session = controller_->launch_path_with_overlay((*media_ / clip).string(), {}, {}, std::nullopt, false);
    ASSERT_TRUE(session.ok()) << session.error().text();
    session_ = *session;
    if (speed != 1.0f) ASSERT_TRUE(controller_->set_speed(speed).ok());
    // The player's own status, noting what the watcher has seen: the learner closes the player
    // some time after the end, never within the poll that first shows it.
    PlaybackStatusSource status = [this]() {
      auto read = controller_->video_playback_status();
      if (read && read->ended) watcher_saw_end_ = true;
      if (read && read->position_ms) watcher_position_ = *read->position_ms;
      return read;
    };
    watcher_ = std::thread([this, status, session = *session] {
      record_anime_playback_until_finished(database_, status, session, domain::LocalEpisodeId{local_[0]},
                                           domain::AnimeEpisodeId{anime_[0]}, handle_);
    });
  }
  // Closes the player once the watcher has seen it reach the condition.
  void close_when(const std::function<bool()>& reached, std::chrono::milliseconds limit) {
    EXPECT_TRUE(mpv_testing::eventually(reached, limit));
    controller_->stop_session(*session_);
    watcher_.join();
  }
  void close_at_end(std::chrono::milliseconds limit) {
    close_when([this] { return watcher_saw_end_.load(); }, limit);
  }
  std::int64_t number(const std::string& sql) { return std::stoll(rows(sql).at(0)); }

  static inline std::optional<std::filesystem::path> mpv_;
  static inline std::unique_ptr<mpv_testing::ScratchDir> media_;
  static inline bool clips_ok_ = false;
  mpv_testing::ScratchDir scratch_;
  std::shared_ptr<integrations::mpv::MpvController> controller_;
  std::optional<Uuid> session_;
  std::thread watcher_;
  std::atomic<bool> watcher_saw_end_{false};
  std::atomic<std::uint64_t> watcher_position_{0};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::thread runtime_;
};

TEST_F(PlaybackWatcherMpvTest, ASeventySecondClipWatchedToItsEndAtSpeedOneAndAHalfEndsEof) {
  ASSERT_TRUE(database::save_anilist_progress_sync_mode(db(), database::AniListProgressSyncMode::Automatic,
                                                        SystemClock::instance().now())
                  .ok());
  server_.hold(AniListOperation::Viewer);
  watch("long.mkv", 1.5f);
  close_at_end(70s);
  EXPECT_EQ(rows("SELECT ended_reason FROM anime_playback_attempts"), std::vector<std::string>{"eof"}) << attempts()[0];
  const auto duration = number("SELECT duration_ms FROM anime_playback_attempts");
  const auto covered = number("SELECT covered_ms FROM anime_playback_attempts");
  EXPECT_NEAR(duration, 70'000, 500);
  EXPECT_GE(covered, duration - 3'000);
  EXPECT_LE(covered, duration);
  EXPECT_EQ(completions(), std::vector<std::string>{"eof"});
  // The pass the watcher started waits at its viewer request: the intent is still pending.
  EXPECT_TRUE(server_.wait_until_held(5s));
  EXPECT_EQ(outbox(), std::vector<std::string>{"pending"});
  server_.release();
}

TEST_F(PlaybackWatcherMpvTest, ATwentySecondClipWatchedToItsEndEndsCoverage) {
  watch("short.mkv");
  close_at_end(40s);
  EXPECT_EQ(rows("SELECT ended_reason FROM anime_playback_attempts"), std::vector<std::string>{"coverage"});
  EXPECT_GE(number("SELECT covered_ms * 100 >= duration_ms * 90 FROM anime_playback_attempts"), 1);
  EXPECT_EQ(completions(), std::vector<std::string>{"coverage"});
  EXPECT_EQ(outbox(), std::vector<std::string>{"pending"});
  // Ask first (the default): the pass sends nothing.
  EXPECT_EQ(server_.count(AniListOperation::Viewer), 0u);
}

TEST_F(PlaybackWatcherMpvTest, ClosingAtTheHalfEndsStoppedWithoutACompletion) {
  watch("short.mkv");
  close_when([this] { return watcher_position_.load() >= 10'000; }, 30s);
  EXPECT_EQ(rows("SELECT ended_reason FROM anime_playback_attempts"), std::vector<std::string>{"stopped"});
  const auto covered = number("SELECT covered_ms FROM anime_playback_attempts");
  EXPECT_GT(covered, 7'000);
  EXPECT_LT(covered, 12'000);
  EXPECT_TRUE(completions().empty());
  EXPECT_TRUE(outbox().empty());
}

TEST_F(PlaybackWatcherMpvTest, DuringADisconnectTheCompletionIsRecordedWithoutAnIntent) {
  handle_.anilist_connection_generation->store(1);
  watch("short.mkv");
  close_at_end(40s);
  EXPECT_EQ(completions(), std::vector<std::string>{"coverage"});
  EXPECT_TRUE(outbox().empty());
}

}  // namespace
}  // namespace yarno::app::anilist_progress
