// The controller with the real mpv, headless, on a clip made by ffmpeg with a paired SRT.
// Every wait polls with generous limits; assertions are on media time.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "integrations/mpv/local_files.hpp"
#include "integrations/mpv/mpv_controller.hpp"
#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ScratchDir;
using testing::read_bytes;
using testing::write_bytes;


// Live (not zombie) processes whose command line mentions `needle`.
std::vector<pid_t> processes_mentioning(const std::string& needle) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_bytes(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) == std::string::npos) continue;
    std::string stat = read_bytes(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

class RealMpvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mpv_ = testing::system_binary("mpv");
    auto ffmpeg = testing::system_binary("ffmpeg");
    if (!mpv_ || !ffmpeg) return;
    media_ = std::make_unique<ScratchDir>();
    clip_ok_ = testing::make_clip(*ffmpeg, *media_ / "episode.mkv", 12);
  }
  static void TearDownTestSuite() { media_.reset(); }

  void SetUp() override {
    if (!mpv_) GTEST_SKIP() << "mpv is not installed at /usr/bin or /usr/local/bin";
    if (!media_) GTEST_SKIP() << "ffmpeg is not installed at /usr/bin or /usr/local/bin";
    ASSERT_TRUE(clip_ok_) << "ffmpeg could not make the test clip";
    std::filesystem::create_directories(data);
    // Headless real-time play; the application's own arguments follow.
    write_bytes(wrapper, "#!/bin/sh\nexec " + mpv_->string() +
                             " --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    auto text = read_local_subtitle(testing::fixture("clip_cues.srt"));
    ASSERT_TRUE(text.ok());
    auto parsed = parse_srt(*text);
    ASSERT_TRUE(parsed.ok());
    for (auto& cue : *parsed) cues.push_back({cue, {{cue.text.substr(0, 6), "いち", 0, 2, SubtitleStudyState::Unknown}}});
  }

  std::shared_ptr<MpvController> controller() { return MpvController::create(data, {{wrapper}}); }
  Result<Uuid> launch(MpvController& c, bool auto_pause) {
    return c.launch_path_with_overlay((*media_ / "episode.mkv").string(), cues, SubtitleOverlayStyle{}, std::nullopt,
                                      auto_pause);
  }
  std::size_t data_entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(data), {}));
  }
  static std::uint64_t position(MpvController& c) {
    auto status = c.video_playback_status();
    return status && status->position_ms ? *status->position_ms : 0;
  }

  static inline std::optional<std::filesystem::path> mpv_;
  static inline std::unique_ptr<ScratchDir> media_;
  static inline bool clip_ok_ = false;
  ScratchDir scratch;
  std::filesystem::path data = scratch / "data";
  std::filesystem::path wrapper = scratch / "mpv-headless";
  std::vector<StyledSubtitleCue> cues;
};

TEST_F(RealMpvTest, PublishesStateAndFollowsPauseSeekAndSpeed) {
  auto mpv = controller();
  auto session = launch(*mpv, false);
  ASSERT_TRUE(session.ok()) << session.error().text();
  const std::string id = session->to_string();
  std::size_t overlays = 0, scripts = 0, states = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    std::string name = entry.path().filename().string();
    overlays += name.starts_with("yarno-learning-overlay-") && name.ends_with(".ass");
    scripts += name.starts_with("yarno-auto-pause-") && name.ends_with(".lua");
    states += name.starts_with("yarno-auto-pause-") && name.ends_with(".state");
  }
  EXPECT_EQ(overlays + scripts + states, 3u);

  // The position advances and the first line becomes current.
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= 1200; }));
  auto first = mpv->playback();
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->active);
  EXPECT_FALSE(first->paused);
  EXPECT_EQ(first->current_cue, "一行目です");
  EXPECT_EQ(first->cue_token, id + ":0");
  EXPECT_TRUE(first->cue_analyzable);
  auto status = mpv->video_playback_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->player_running);
  EXPECT_EQ(status->duration_ms.value_or(0) / 1000, 12u);
  std::uint64_t before = position(*mpv);
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= before + 300; }));

  // Pause holds the position.
  ASSERT_TRUE(mpv->set_paused(true).ok());
  ASSERT_TRUE(eventually([&] {
    auto p = mpv->playback();
    auto s = mpv->video_playback_status();
    return p.ok() && p->paused && s && !s->playing;
  }));
  std::uint64_t held = position(*mpv);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(position(*mpv), held);

  // Seek to the next line: playback resumes at its start.
  auto current = mpv->playback();
  ASSERT_TRUE(current.ok() && current->cue_token);
  std::uint64_t seeks_before = mpv->video_playback_status()->seek_generation;
  ASSERT_TRUE(mpv->seek_cue(*current->cue_token, 1).ok());
  ASSERT_TRUE(eventually([&] {
    auto p = mpv->playback();
    return p.ok() && p->cue_token == id + ":1" && !p->paused;
  }));
  auto after_seek = mpv->video_playback_status();
  ASSERT_TRUE(after_seek.has_value());
  EXPECT_GE(after_seek->position_ms.value_or(0), 4000u);
  EXPECT_LT(after_seek->position_ms.value_or(0), 4900u);
  EXPECT_GT(after_seek->seek_generation, seeks_before);
  EXPECT_EQ(mpv->cue_for_token(id + ":1")->start_ms, 4000u);

  // Speed 1.50: media time runs half again as fast as the clock.
  ASSERT_TRUE(mpv->set_speed(1.5f).ok());
  std::this_thread::sleep_for(300ms);
  auto wall_start = std::chrono::steady_clock::now();
  std::uint64_t media_start = position(*mpv);
  std::this_thread::sleep_for(1500ms);
  std::uint64_t media_end = position(*mpv);
  double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
  EXPECT_GT(static_cast<double>(media_end - media_start) / wall_ms, 1.25);

  EXPECT_TRUE(mpv->stop_session(*session));
  EXPECT_EQ(data_entries(), 0u);
}

TEST_F(RealMpvTest, ScriptPublishesTrackAndClaimsRequests) {
  auto mpv = controller();
  auto session = launch(*mpv, false);
  ASSERT_TRUE(session.ok()) << session.error().text();
  std::string files_id;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".lua")) files_id = name.substr(17, name.size() - 17 - 4);
  }
  auto files = SessionControlFiles::in(data, files_id);
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= 500; }));

  // Nine lines, no line feed after the last; the clip's one audio track is track 1.
  std::string text = read_bytes(files.playback_state);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(parse_playback_state(text, *session, {}).audio_track, "1") << text;

  // A subtitle reload request, an empty command and an unknown word are claimed and removed.
  for (const auto& [path, content] : {std::pair{files.subtitle_reload, ""}, std::pair{files.command, ""},
                                      std::pair{files.command, "speed:1.6"}, std::pair{files.command, "jump"}}) {
    SCOPED_TRACE(content);
    write_bytes(path, content);
    auto processing = path;
    processing += ".processing";
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(path) && !std::filesystem::exists(processing); }));
  }
  EXPECT_TRUE(mpv->is_session_playing(*session));
  EXPECT_TRUE(eventually([&] {
    auto status = mpv->video_playback_status();
    return status && status->playing && !status->ended;
  }));
}

TEST_F(RealMpvTest, ScriptNeverWritesThroughLinksNorBlocksOnPipes) {
  auto mpv = controller();
  auto session = launch(*mpv, false);
  ASSERT_TRUE(session.ok()) << session.error().text();
  std::string files_id;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".lua")) files_id = name.substr(17, name.size() - 17 - 4);
  }
  auto files = SessionControlFiles::in(data, files_id);
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= 300; }));

  // A link planted at the script's temporary state name: the script publishes around it.
  const auto victim = scratch / "victim";
  write_bytes(victim, "keep");
  auto temporary = files.playback_state;
  temporary += ".tmp";
  std::filesystem::create_symlink(victim, temporary);
  // A pipe planted as a command and as the auto-pause state: claimed or skipped, never opened.
  ASSERT_EQ(::mkfifo(files.command.c_str(), 0600), 0);
  std::filesystem::remove(files.auto_pause_state);
  ASSERT_EQ(::mkfifo(files.auto_pause_state.c_str(), 0600), 0);

  std::uint64_t before = position(*mpv);
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= before + 1000; })) << "the script kept publishing";
  EXPECT_EQ(read_bytes(victim), "keep");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(files.playback_state)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(files.command)));
  ASSERT_TRUE(mpv->set_paused(true).ok());
  EXPECT_TRUE(eventually([&] {
    auto p = mpv->playback();
    return p.ok() && p->paused;
  }));
}

TEST_F(RealMpvTest, AutoPausesOnceAtEachLineEnd) {
  auto mpv = controller();
  auto session = launch(*mpv, true);
  ASSERT_TRUE(session.ok()) << session.error().text();
  // Faster play keeps the test short; the pause still lands on the frame that ends a line.
  ASSERT_TRUE(mpv->set_speed(1.5f).ok());
  auto paused = [&] {
    auto p = mpv->playback();
    return p.ok() && p->paused;
  };

  // The script looks every 0.1 s of wall time (0.15 s of video at this speed) and a busy machine
  // delays a look, so a stop may land up to 0.6 s past the line's end: still far from the next line.
  ASSERT_TRUE(eventually(paused));
  std::uint64_t first_stop = position(*mpv);
  EXPECT_GE(first_stop, 2000u);
  EXPECT_LE(first_stop, 2600u);

  // Resumed, it runs on past that line's end and stops at the next one.
  ASSERT_TRUE(mpv->set_paused(false).ok());
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= first_stop + 300; }));
  ASSERT_TRUE(eventually(paused));
  std::uint64_t second_stop = position(*mpv);
  EXPECT_GE(second_stop, 5000u);
  EXPECT_LE(second_stop, 5600u);

  // A command seek into a line that already paused arms it again.
  auto current = mpv->playback();
  ASSERT_TRUE(current.ok() && current->cue_token);
  ASSERT_TRUE(mpv->seek_cue(*current->cue_token, 0).ok());
  ASSERT_TRUE(eventually([&] { return !paused() && position(*mpv) < 5000; }));
  ASSERT_TRUE(eventually(paused));
  std::uint64_t third_stop = position(*mpv);
  EXPECT_GE(third_stop, 5000u);
  EXPECT_LE(third_stop, 5600u);

  // Switched off, the player runs through the next line's end.
  ASSERT_TRUE(mpv->set_auto_pause(false).ok());
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(mpv->set_paused(false).ok());
  ASSERT_TRUE(eventually([&] { return position(*mpv) >= 8400; }));
  EXPECT_FALSE(paused());
}

TEST_F(RealMpvTest, NewLaunchReapsOldMpvAndKilledMpvIsNoticed) {
  auto mpv = controller();
  auto first = launch(*mpv, false);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto first_pids = processes_mentioning(data.string());
  ASSERT_EQ(first_pids.size(), 1u);

  auto second = launch(*mpv, false);
  ASSERT_TRUE(second.ok()) << second.error().text();
  auto second_pids = processes_mentioning(data.string());
  ASSERT_EQ(second_pids.size(), 1u);
  EXPECT_NE(second_pids[0], first_pids[0]);
  EXPECT_FALSE(mpv->is_session_playing(*first));
  EXPECT_TRUE(mpv->is_session_playing(*second));

  ASSERT_EQ(::kill(second_pids[0], SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return !mpv->is_playing(); }));
  EXPECT_EQ(data_entries(), 0u);
  EXPECT_EQ(mpv->playback()->active, false);
}

TEST_F(RealMpvTest, ApplicationExitTakesMpvWithIt) {
  // A child process plays the clip and ends abruptly, without any clean-up of its own.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    ::close(ready[0]);
    auto mpv = controller();
    char answer = launch(*mpv, false).ok() ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = '0';
  ssize_t got = ::read(ready[0], &answer, 1);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(app, &status, 0);
  ASSERT_EQ(got, 1);
  ASSERT_EQ(answer, '1');
  EXPECT_TRUE(eventually([&] { return processes_mentioning(data.string()).empty(); }));
}

}  // namespace
}  // namespace yarno::integrations::mpv
