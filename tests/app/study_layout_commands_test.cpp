// The study layout through the dispatcher with the real mpv, headless, on a two-minute clip
// and fake windows: the companion opens beside the player, auto-pause stops on the first line,
// the companion sees it and its breakdown, other commands answer while the layout waits, and
// the layout answers its receipt only once the player has gone (by exit or by closing the
// companion), the slot then empty.

#include "playback_test_support.hpp"

#include "app/line_analysis_commands.hpp"
#include "app/study_events.hpp"
#include "app/study_layout_commands.hpp"

namespace yarno::app {
namespace {

using testing::eventually;
using testing::PlaybackCommandsTest;
using testing::RecordingResponder;
using testing::kCompanion;

// The generic public sentence as a std::string, so it compares directly with the optional
// rejection texts.
const std::string kGeneric(kGenericPublicError);

// Stands in for the window system and records every companion open and window close. Every member
// access takes the one mutex, so the test can read the records while layout handlers call in.
class FakeStudyWindows final : public StudyWindows {
 public:
  Result<std::optional<MonitorArea>> current_monitor() override {
    std::lock_guard lock(mutex);
    // Lets a test make the monitor lookup fail before any window opens.
    if (monitor_fails) return AppError::MpvPlaybackFailed;
    return monitor;
  }
  std::optional<std::vector<MonitorArea>> monitors() override {
    std::lock_guard lock(mutex);
    return list;
  }
  Status open_companion(const std::string& label, const std::optional<StudyGeometry>& geometry,
                        bool auto_pause) override {
    std::lock_guard lock(mutex);
    opened.push_back({label, geometry, auto_pause});
    return {};
  }
  void close_window(const std::string& label) override {
    std::lock_guard lock(mutex);
    closed.push_back(label);
  }

  struct Opened {
    std::string label;
    std::optional<StudyGeometry> geometry;
    bool auto_pause;
  };
  std::vector<Opened> opened_windows() {
    std::lock_guard lock(mutex);
    return opened;
  }
  std::vector<std::string> closed_windows() {
    std::lock_guard lock(mutex);
    return closed;
  }

  std::mutex mutex;
  bool monitor_fails = false;
  // A 1920×1080 monitor at scale 2, which is also the only entry in the list, so by default the
  // layout finds its monitor and computes a geometry.
  std::optional<MonitorArea> monitor = MonitorArea{0, 0, 1920, 1080, 0, 0, 1920, 1080, 2};
  std::optional<std::vector<MonitorArea>> list = std::vector<MonitorArea>{{0, 0, 1920, 1080, 0, 0, 1920, 1080, 2}};
  std::vector<Opened> opened;
  std::vector<std::string> closed;
};

class StudyLayoutTest : public PlaybackCommandsTest {
 protected:
  // Makes the 120-second clip once per suite. If media or ffmpeg is missing the flag stays false,
  // and SetUp then fails its assertion unless the base fixture has already skipped.
  static void SetUpTestSuite() {
    PlaybackCommandsTest::SetUpTestSuite();
    auto ffmpeg = integrations::mpv::testing::system_binary("ffmpeg");
    if (!media_ || !ffmpeg) return;
    long_clip_ok_ = integrations::mpv::testing::make_clip(*ffmpeg, *media_ / "long.mkv", 120);
  }

  void SetUp() override {
    PlaybackCommandsTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(long_clip_ok_);
    // copy_file with default options refuses an existing target, so the fixture's video is removed
    // first and replaced by the long clip.
    std::filesystem::remove(video_);
    std::filesystem::copy_file(*media_ / "long.mkv", video_);
    pair();
    rebuild_study();
  }

  void rebuild_study() {
    rebuild();
    // Line analysis shares the layout's database, mpv and study slot, so the companion can analyse
    // the cue the player is showing.
    add_study_layout_commands(*dispatcher_, {playback_, windows_, std::chrono::milliseconds(50)});
    add_line_analysis_commands(*dispatcher_, {playback_.database, playback_.mpv, playback_.study, clock_});
  }

  // Dispatches the layout; its answer comes later.
  std::shared_ptr<RecordingResponder> start_study(bool auto_pause = true) {
    auto responder = std::make_shared<RecordingResponder>();
    // Dispatches with a kept responder instead of using call, because the layout answers only
    // after the player ends; the test polls this responder later.
    EXPECT_TRUE(dispatcher_->dispatch({"watch_episode_in_study_layout", "main",
                                       {{"episodeId", episode_}, {"autoPause", auto_pause}}, responder}));
    return responder;
  }

  // Runs the runtime until `done` holds or `limit` passes.
  template <class Predicate>
  bool run_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // A stopped io_context returns at once from run_one_for until restart is called. Each turn
    // then runs at most one handler or waits up to 20 ms.
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io_.run_one_for(std::chrono::milliseconds(20));
    return done();
  }

  // Copies the slot's contents under its lock; the copy is what the checks read.
  std::optional<StudyPlayback> slot() { return *playback_.study->lock().value(); }
  bool active() {
    auto held = slot();
    return held && held->phase == StudyPhase::Active;
  }

  static inline bool long_clip_ok_ = false;
  std::shared_ptr<FakeStudyWindows> windows_ = std::make_shared<FakeStudyWindows>();
};

TEST_F(StudyLayoutTest, TheCompanionFollowsAutoPauseAndTheReceiptComesAfterThePlayerEnds) {
  auto layout = start_study();
  ASSERT_TRUE(run_until([&] { return active(); })) << layout->rejected.value_or("");
  auto opened = windows_->opened_windows();
  ASSERT_EQ(opened.size(), 1u);
  const std::string companion = opened[0].label;
  EXPECT_EQ(companion, companion_label(slot()->study_id));
  EXPECT_TRUE(opened[0].auto_pause);
  ASSERT_TRUE(opened[0].geometry.has_value());
  // On the default 1920-wide monitor the companion takes the right 480 units, starting at x 1440.
  EXPECT_EQ(opened[0].geometry->companion_x, 1440);
  EXPECT_EQ(opened[0].geometry->companion_width, 480u);
  const Uuid session = *slot()->player_session_id;
  ASSERT_EQ(immersions_.size(), 1u);
  EXPECT_EQ(immersions_[0], std::make_pair(session.to_string(), episode_));

  // Auto-pause stops at the end of the first line; the companion sees it and its words.
  const std::string token = session.to_string() + ":0";
  Json playback;
  // Polls the companion's view of playback until mpv pauses. The cue token is the player session
  // id plus ":0", the first line.
  ASSERT_TRUE(eventually(
      [&] {
        playback = *call("get_mpv_playback", Json::object(), companion)->resolved;
        return playback["paused"] == true;
      },
      std::chrono::seconds(15)));
  EXPECT_EQ(playback["cueToken"], token);
  EXPECT_EQ(playback["currentCue"], "猫が好きです");
  // Analysis is asked by cue token, so the companion gets the breakdown of exactly the line it
  // saw.
  auto breakdown = call("analyze_current_subtitle_line", {{"cueToken", token}}, companion);
  ASSERT_TRUE(breakdown->resolved.has_value()) << breakdown->rejected.value_or("");
  EXPECT_EQ((*breakdown->resolved)["tokens"][0]["surface"], "猫");

  // While the layout waits, other commands answer at once, and a second layout is refused.
  for (int i = 0; i < 20; ++i) {
    // Each call must answer within 2 seconds, showing that the waiting layout does not hold up the
    // dispatcher.
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(call("get_subtitle_overlay_style")->resolved.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
  // While a study holds the slot, both a second layout and plain mpv playback are refused with the
  // generic sentence.
  EXPECT_EQ(call("watch_episode_in_study_layout", {{"episodeId", episode_}, {"autoPause", false}})->rejected, kGeneric);
  EXPECT_EQ(call("watch_episode_in_mpv", {{"episodeId", episode_}, {"autoPause", false}})->rejected, kGeneric);
  // No answer yet: the layout answers only once the player has gone.
  EXPECT_EQ(layout->answers, 0);

  // Exit from a window without a session answers false; from the companion it stops mpv.
  EXPECT_EQ(call("exit_study_layout", Json::object(), "study-companion-" + new_uid_v7())->resolved, Json(false));
  // A companion label with a fresh id owns no session, so exit from it answers false. The real
  // companion's exit answers true and stops mpv, and the layout then answers its receipt.
  EXPECT_EQ(call("exit_study_layout", Json::object(), companion)->resolved, Json(true));
  ASSERT_TRUE(run_until([&] { return layout->answers > 0; }));
  ASSERT_TRUE(layout->resolved.has_value()) << layout->rejected.value_or("");
  const Json& receipt = *layout->resolved;
  EXPECT_EQ(receipt["sessionId"], session.to_string());
  EXPECT_EQ(receipt["layoutApplied"], true);
  // The receipt records the manual clock's now, in RFC 3339 form, as the episode's last opening.
  EXPECT_EQ(receipt["episode"]["episode"]["lastOpenedAt"], format_rfc3339(clock_->now()));
  EXPECT_EQ(windows_->closed_windows(), std::vector<std::string>{companion});
  EXPECT_FALSE(slot().has_value());
  EXPECT_FALSE(playback_.mpv->is_playing());
  // With the slot empty, exit answers false even from the main window.
  EXPECT_EQ(call("exit_study_layout", Json::object(), "main")->resolved, Json(false));
}

TEST_F(StudyLayoutTest, ALinkedEpisodesStudyHandsItsSessionToThePlaybackWatcher) {
  const std::string anime_episode = link_episode();
  rebuild_study();
  pair();
  auto layout = start_study();
  ASSERT_TRUE(run_until([&] { return active(); })) << layout->rejected.value_or("");
  const Uuid session = *slot()->player_session_id;
  ASSERT_EQ(watched_.size(), 1u);
  // For a linked episode, the watcher receives the player session with the episode id and the
  // anime episode id joined by "|".
  EXPECT_EQ(watched_[0], std::make_pair(session.to_string(), episode_ + "|" + anime_episode));
  // Stopping the session directly, without exit_study_layout, also resolves the layout.
  playback_.mpv->stop_session(session);
  EXPECT_TRUE(run_until([&] { return layout->resolved.has_value(); }));
}

TEST_F(StudyLayoutTest, ClosingTheCompanionStopsThePlayerAndEmptiesTheSlot) {
  windows_->monitor = std::nullopt;  // no monitor known: the window system places the companion
  auto layout = start_study(false);
  ASSERT_TRUE(run_until([&] { return active(); })) << layout->rejected.value_or("");
  const std::string companion = windows_->opened_windows().at(0).label;
  // With no monitor known, the companion is opened with no geometry.
  EXPECT_FALSE(windows_->opened_windows()[0].geometry.has_value());
  const Uuid session = *slot()->player_session_id;

  // A destroyed window that is no companion changes nothing.
  CompanionTeardown teardown{playback_.study, playback_.mpv, std::make_shared<integrations::codex_cli::OpenAiCliService>()};
  // Neither a companion-prefixed label that names no study id nor the main window counts as this
  // study's companion, so the study stays active.
  on_companion_window_destroyed(teardown, "study-companion-word");
  on_companion_window_destroyed(teardown, "main");
  EXPECT_TRUE(active());
  on_companion_window_destroyed(teardown, companion);
  ASSERT_TRUE(run_until([&] { return layout->answers > 0; }));
  ASSERT_TRUE(layout->resolved.has_value()) << layout->rejected.value_or("");
  // The receipt still arrives, here with layoutApplied false, and the player session has stopped.
  EXPECT_EQ((*layout->resolved)["layoutApplied"], false);
  EXPECT_FALSE(playback_.mpv->is_session_playing(session));
  EXPECT_FALSE(slot().has_value());
}

TEST_F(StudyLayoutTest, AStopThatStopsNothingPutsTheStudyBack) {
  auto layout = start_study(false);
  ASSERT_TRUE(run_until([&] { return active(); }));
  const std::string companion = windows_->opened_windows().at(0).label;
  auto stop = cancel_study_for_companion(*playback_.study, companion);
  ASSERT_TRUE(stop.ok() && stop->has_value());
  StudyStop other = **stop;
  // A fresh session id stands for a player that already runs another session, so a stop by this id
  // stops nothing.
  other.session_id = Uuid::v7();
  // The handler's second half, for a player that already runs another session.
  *playback_.study->lock().value() = StudyPlayback{StudyPhase::Stopping, other.study_id,
                                                          other.session_id, other.episode_id,
                                                          other.subtitle_session_id, other.video_path};
  // Finishing the teardown with a stop that stopped nothing returns the study to Active instead of
  // emptying the slot.
  finish_companion_teardown({playback_.study, playback_.mpv, nullptr}, companion, std::optional(other));
  EXPECT_TRUE(active()) << "the study is back";
  EXPECT_EQ(call("exit_study_layout", Json::object(), companion)->resolved, Json(false));
  EXPECT_TRUE(active());
  // The real session still ends the layout.
  ASSERT_TRUE(playback_.mpv->stop_session((**stop).session_id));
  ASSERT_TRUE(run_until([&] { return layout->answers > 0; }));
  EXPECT_TRUE(layout->resolved.has_value());
  EXPECT_FALSE(slot().has_value());
}

TEST_F(StudyLayoutTest, FailuresBeforeAndAtTheLaunchEmptyTheSlot) {
  // A failing monitor lookup rejects with the mpv failure sentence before any companion opens, and
  // the slot stays empty.
  windows_->monitor_fails = true;
  EXPECT_EQ(call("watch_episode_in_study_layout", {{"episodeId", episode_}, {"autoPause", false}})->rejected,
            "MPV_FAILED:mpv could not play that local episode.");
  EXPECT_TRUE(windows_->opened_windows().empty());
  EXPECT_FALSE(slot().has_value());
  windows_->monitor_fails = false;

  // An episode created here without the pairing the fixture's episode received is refused with the
  // generic sentence before any window opens.
  auto unpaired = database::create_episode(db(), "Nichijou - 02", video_.string(), clock_->now()).value();
  EXPECT_EQ(call("watch_episode_in_study_layout", {{"episodeId", unpaired}, {"autoPause", false}})->rejected, kGeneric);
  EXPECT_TRUE(windows_->opened_windows().empty());
  // A companion window may not start a layout: the command answers as unavailable.
  EXPECT_EQ(call("watch_episode_in_study_layout", {{"episodeId", episode_}, {"autoPause", false}}, kCompanion)->rejected,
            std::string(kCommandUnavailable));

  // mpv missing: the companion that opened is asked to close again.
  playback_.mpv = integrations::mpv::MpvController::create(scratch_ / "data", {{scratch_ / "no-mpv"}});
  // Rebuilding the study commands is what makes the layout use the controller that points at a
  // missing mpv.
  rebuild_study();
  EXPECT_EQ(call("watch_episode_in_study_layout", {{"episodeId", episode_}, {"autoPause", false}})->rejected,
            "MPV_UNAVAILABLE:Yarno could not find mpv on this device.");
  // The companion opens before the launch fails, so exactly one open and its matching close are
  // recorded, and no immersion was started.
  ASSERT_EQ(windows_->opened_windows().size(), 1u);
  EXPECT_EQ(windows_->closed_windows(), std::vector<std::string>{windows_->opened_windows()[0].label});
  EXPECT_FALSE(slot().has_value());
  EXPECT_TRUE(immersions_.empty());
}

}  // namespace
}  // namespace yarno::app
