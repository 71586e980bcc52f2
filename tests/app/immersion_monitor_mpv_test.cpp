// The immersion monitor with the real mpv, headless, on a clip made by ffmpeg: the playback
// of a library episode becomes one immersion segment with its anime context.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/immersion_monitor.hpp"
#include "integrations/mpv/mpv_test_support.hpp"
#include "../database/watching_support.hpp"

namespace yarno::app {
namespace {

namespace mpv_testing = integrations::mpv::testing;

class ImmersionMonitorMpvTest : public database::testing::WatchingTest {};

TEST_F(ImmersionMonitorMpvTest, APlayingEpisodeBecomesOneSegmentWithItsContext) {
  auto mpv_binary = mpv_testing::system_binary("mpv");
  auto ffmpeg = mpv_testing::system_binary("ffmpeg");
  // The test is skipped rather than failed when either tool is missing.
  if (!mpv_binary || !ffmpeg) GTEST_SKIP() << "mpv and ffmpeg are needed";
  mpv_testing::ScratchDir scratch;
  ASSERT_TRUE(mpv_testing::make_clip(*ffmpeg, scratch / "episode.mkv", 20));
  const auto wrapper = scratch / "mpv-headless";
  // The wrapper runs mpv without user config, with null video and audio outputs and no automatic
  // subtitles, passing every other argument through. It is made executable next, since the
  // controller starts it as the player.
  mpv_testing::write_bytes(wrapper, "#!/bin/sh\nexec " + mpv_binary->string() +
                                        " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  std::filesystem::create_directories(scratch / "data");
  // The wrapper is given to the controller as the player binary, with scratch/data as its data
  // folder.
  auto controller = integrations::mpv::MpvController::create(scratch / "data", {{wrapper}});
  auto session = controller->launch_path_with_overlay((scratch / "episode.mkv").string(), {}, {}, std::nullopt, false);
  ASSERT_TRUE(session.ok()) << session.error().text();

  ImmersionMonitorHandles handles;
  // The monitor polls the real controller through this adapter.
  handles.player = mpv_immersion_player(controller);
  handles.context = std::make_shared<ImmersionContextSlot>();
  handles.database = database_;
  handles.running = std::make_shared<std::atomic<bool>>(true);
  // The no-op deleter keeps the shared_ptr from ever deleting the singleton clock.
  handles.clock = std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
  // Real sleeps of 200 ms mean 15 polls take about 3 seconds, well inside the 20-second wait
  // below.
  handles.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
  // The context is stored for this session before the loop starts, so the segment links to
  // local_[1], whose anime uid is anime_[1].
  set_active_immersion_context(*handles.context, *session, local_[1]);
  // The loop blocks until the player goes away, so it runs on its own thread.
  std::thread loop([&] { run_immersion_loop(handles); });
  // Past the first periodic record (15 polls), then the player goes away and the loop ends.
  EXPECT_TRUE(mpv_testing::eventually(
      [&] { return rows("SELECT last_active_at>started_at FROM study_time_segments") == std::vector<std::string>{"1"}; },
      std::chrono::seconds(20)));
  // Once the session stops, poll reports no session, the loop ends, and join returns.
  controller->stop_session(*session);
  loop.join();
  // The loop clears the running flag when it ends.
  EXPECT_FALSE(handles.running->load());
  EXPECT_EQ(rows("SELECT count(*) FROM study_time_segments WHERE activity='immersion'"),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(rows("SELECT anime_episode_uid FROM study_time_segment_anime_context"), (std::vector<std::string>{anime_[1]}));
}

}  // namespace
}  // namespace yarno::app
