// The controller against a fake mpv (a shell script) that records how it was started.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cmath>
#include <thread>

#include "integrations/mpv/mpv_controller.hpp"
#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ScratchDir;
using testing::read_bytes;
using testing::write_bytes;

// Three one-second cues with two-second gaps between them. Their 0-based positions are the numbers
// after the colon in cue tokens.
std::vector<StyledSubtitleCue> three_cues() {
  return {{{"一", 1000, 2000}, {}}, {{"二", 3000, 4000}, {}}, {{"三", 5000, 6000}, {}}};
}


// The fake answers the probe at once; a short limit keeps the hanging probe case quick.
constexpr auto kProbeLimit = 1s;

// Signal 0 only checks for existence. A zombie still exists, so ESRCH here means the process was
// also reaped.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class FakeMpvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data);
    write_bytes(video, "not really a video");
  }

  // `probe` runs for "--version", `run` for a session; the fake records its arguments and pid.
  std::shared_ptr<MpvController> controller_with_fake(const std::string& probe = "exit 0",
                                                      const std::string& run = "exec sleep 30") {
    // The controller only ever sees the fake, and the short probe limit applies.
    write_fake(probe, run);
    return MpvController::create(data, {{fake}, kProbeLimit});
  }
  // A --version call runs probe first. Otherwise the script writes its arguments one per line to
  // args.tmp and renames it to args, so a reader never sees half a list. It then records its pid
  // and runs run.
  void write_fake(const std::string& probe, const std::string& run) {
    write_bytes(fake, "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then " + probe + "; fi\nprintf '%s\\n' \"$@\" > '" +
                          (scratch / "args.tmp").string() + "'\nmv '" + (scratch / "args.tmp").string() + "' '" +
                          (scratch / "args").string() + "'\necho $$ > '" + (scratch / "pid").string() + "'\n" + run +
                          "\n");
    ::chmod(fake.c_str(), 0755);
  }
  std::vector<std::string> recorded_args() {
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(scratch / "args"); }));
    std::vector<std::string> args;
    std::string all = read_bytes(scratch / "args");
    std::size_t at = 0;
    // The split is on newlines, which matches the one-argument-per-line printf in the fake.
    while (at < all.size()) {
      auto newline = all.find('\n', at);
      args.push_back(all.substr(at, newline - at));
      at = newline + 1;
    }
    return args;
  }
  pid_t recorded_pid() {
    // The wait lasts until the pid line ends in a newline, so a partly written number is never
    // parsed.
    EXPECT_TRUE(eventually([&] { return read_bytes(scratch / "pid").find('\n') != std::string::npos; }));
    return static_cast<pid_t>(std::stol(read_bytes(scratch / "pid")));
  }
  std::size_t data_entries() const {
    // A count of zero shows the controller left no session files in the data folder.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(data), {}));
  }
  Result<Uuid> launch(MpvController& controller, bool auto_pause = false,
                      std::optional<MpvPlacement> placement = std::nullopt) {
    return controller.launch_path_with_overlay(video.string(), three_cues(), SubtitleOverlayStyle{}, placement,
                                               auto_pause);
  }

  ScratchDir scratch;
  std::filesystem::path data = scratch / "data";
  std::filesystem::path fake = scratch / "fake-mpv";
  // The space and the upper-case extension test quoting and case-insensitive extension matching on
  // a real launch.
  std::filesystem::path video = scratch / "Episode 01.MKV";
};

TEST_F(FakeMpvTest, LaunchStartsMpvWithOverlayScriptAndPlacement) {
  auto controller = controller_with_fake();
  // The placement row expects --screen=32 and --geometry=1280x720+-100+0 among the arguments.
  auto session = launch(*controller, true, MpvPlacement{40, -100, 0, 1280, 720});
  ASSERT_TRUE(session.ok()) << session.error().text();
  EXPECT_EQ(session->version(), 7);

  auto args = recorded_args();
  ASSERT_EQ(args.size(), 10u);
  const std::string overlay = args[3].substr(std::string("--sub-file=").size());
  const std::string script = args[5].substr(std::string("--script=").size());
  // substr(23) strips "yarno-learning-overlay-" and substr(17) strips "yarno-auto-pause-", leaving
  // the id in each file name.
  const std::string overlay_id = std::filesystem::path(overlay).stem().string().substr(23);
  const std::string files_id = std::filesystem::path(script).stem().string().substr(17);
  EXPECT_EQ(args, (std::vector<std::string>{
                      "--no-terminal", "--force-window=yes", "--keep-open=yes",
                      "--sub-file=" + (data / ("yarno-learning-overlay-" + overlay_id + ".ass")).string(),
                      "--sid=auto", "--script=" + (data / ("yarno-auto-pause-" + files_id + ".lua")).string(),
                      "--screen=32", "--geometry=1280x720+-100+0", "--",
                      std::filesystem::canonical(video).string()}));
  // The overlay, the control files and the session each have a distinct id.
  EXPECT_NE(overlay_id, files_id);
  EXPECT_NE(session->to_string(), files_id);
  EXPECT_EQ(read_bytes(overlay), *build_ass_with_style(three_cues(), SubtitleOverlayStyle{}));
  std::string script_text = read_bytes(script);
  auto files = SessionControlFiles::in(data, files_id);
  // The three placeholders were filled with the quoted paths of this session's files.
  EXPECT_NE(script_text.find("local playback_path = \"" + files.playback_state.string() + "\"\n"), std::string::npos);
  EXPECT_NE(script_text.find("local command_path = \"" + files.command.string() + "\"\n"), std::string::npos);
  EXPECT_NE(script_text.find("local subtitle_reload_path = \"" + files.subtitle_reload.string() + "\"\n"),
            std::string::npos);
  // Launching with auto-pause on writes "1" to the auto-pause state file.
  EXPECT_EQ(read_bytes(files.auto_pause_state), "1");
  EXPECT_TRUE(controller->is_playing());
  EXPECT_TRUE(controller->is_session_playing(*session));

  // Without a placement there are no --screen or --geometry arguments.
  EXPECT_EQ(mpv_session_arguments("/d/o.ass", "/d/s.lua", std::nullopt, "/v/e.mkv"),
            (std::vector<std::string>{"--no-terminal", "--force-window=yes", "--keep-open=yes", "--sub-file=/d/o.ass",
                                      "--sid=auto", "--script=/d/s.lua", "--", "/v/e.mkv"}));
}

// Every failure, including a probe that hangs and a player that exits soon after start, gives
// MpvPlaybackFailed within the probe limit plus 2 s. No session files may remain afterwards.
TEST_F(FakeMpvTest, FailedProbesAndEarlyExitLeaveNoFiles) {
  const struct {
    const char* name;
    const char* probe;
    const char* run;
  } cases[] = {
      {"probe fails", "exit 3", "exec sleep 30"},
      {"probe hangs", "exec sleep 5", "exec sleep 30"},
      {"mpv quits 200 ms after start", "exit 0", "sleep 0.2; exit 0"},
      {"mpv fails at once", "exit 0", "exit 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto controller = controller_with_fake(c.probe, c.run);
    auto started = std::chrono::steady_clock::now();
    auto session = launch(*controller);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error(), AppError::MpvPlaybackFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kProbeLimit + 2s);
    EXPECT_EQ(data_entries(), 0u);
    EXPECT_FALSE(controller->is_playing());
  }
}

TEST_F(FakeMpvTest, MissingMpvAndBadVideo) {
  std::filesystem::create_directory(scratch / "dir-mpv");
  write_fake("exit 0", "exec sleep 30");
  // Candidates are tried in order: a folder and a missing path are passed over, and the fake is
  // chosen.
  auto found = MpvController::create(data, {{scratch / "dir-mpv", scratch / "absent", fake}, kProbeLimit});
  EXPECT_EQ(found->mpv_path(), fake);

  // When no candidate works, mpv_path is empty and a launch reports MpvNotInstalled.
  auto missing = MpvController::create(data, {{scratch / "dir-mpv", scratch / "absent"}});
  EXPECT_FALSE(missing->mpv_path().has_value());
  auto session = launch(*missing);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error(), AppError::MpvNotInstalled);

  // The auto-pause wish is stored even when the video is refused.
  write_bytes(scratch / "notes.txt", "x");
  auto refused = found->launch_path_with_overlay((scratch / "notes.txt").string(), {}, {}, std::nullopt, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::InvalidMediaFile);
  EXPECT_TRUE(found->auto_pause());

  auto bad_style = SubtitleOverlayStyle{};
  // An unknown colour name in the style is refused before anything is written to the data folder.
  bad_style.known_color = "green";
  auto bad = found->launch_path_with_overlay(video.string(), three_cues(), bad_style, std::nullopt, false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), AppError::InvalidImport);
  EXPECT_EQ(data_entries(), 0u);
}

// A new launch ends the running session before it starts, so the first player is gone even though
// the second launch fails.
TEST_F(FakeMpvTest, SecondLaunchEndsFirstSessionEvenWhenItFails) {
  auto controller = controller_with_fake();
  auto first = launch(*controller);
  ASSERT_TRUE(first.ok());
  pid_t first_pid = recorded_pid();
  // Removing the pid file keeps the first player's pid from being taken for a later one.
  std::filesystem::remove(scratch / "pid");

  write_fake("exit 0", "sleep 0.2; exit 0");
  auto second = launch(*controller);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(process_gone(first_pid));
  EXPECT_EQ(data_entries(), 0u);
  EXPECT_FALSE(controller->is_session_playing(*first));

  write_fake("exit 0", "exec sleep 30");
  auto third = launch(*controller);
  ASSERT_TRUE(third.ok());
  EXPECT_NE(*third, *first);
  EXPECT_TRUE(controller->is_session_playing(*third));
}

TEST_F(FakeMpvTest, StopExitCheckAndRelease) {
  auto controller = controller_with_fake();
  auto session = launch(*controller);
  ASSERT_TRUE(session.ok());
  pid_t pid = recorded_pid();
  // An unknown session id is refused, and the running session is left alone.
  EXPECT_FALSE(controller->stop_session(Uuid::v7()));
  EXPECT_TRUE(controller->is_session_playing(*session));
  EXPECT_FALSE(controller->is_session_playing(Uuid::v7()));

  // mpv closed by the user: the next operation notices and cleans up.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The controller notices the dead player on a later call, drops the session and removes its
  // files.
  EXPECT_TRUE(eventually([&] { return !controller->is_playing(); }));
  EXPECT_EQ(data_entries(), 0u);
  EXPECT_FALSE(controller->stop_session(*session));

  auto again = launch(*controller);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(controller->stop_session(*again));
  EXPECT_FALSE(controller->is_playing());
  EXPECT_EQ(data_entries(), 0u);

  // Releasing the controller ends a running session.
  std::filesystem::remove(scratch / "pid");
  ASSERT_TRUE(launch(*controller).ok());
  pid_t last = recorded_pid();
  controller.reset();
  EXPECT_TRUE(process_gone(last));
  EXPECT_EQ(data_entries(), 0u);
}

TEST_F(FakeMpvTest, CommandsAreWrittenToTheSessionFiles) {
  auto controller = controller_with_fake();
  auto session = launch(*controller, false);
  ASSERT_TRUE(session.ok());
  auto args = recorded_args();
  const std::string files_id =
      std::filesystem::path(args[5].substr(std::string("--script=").size())).stem().string().substr(17);
  auto files = SessionControlFiles::in(data, files_id);
  // The command file holds only the latest command word; each write replaces the previous one.
  auto command = [&] { return read_bytes(files.command); };

  ASSERT_TRUE(controller->set_paused(true).ok());
  EXPECT_EQ(command(), "pause");
  ASSERT_TRUE(controller->set_paused(false).ok());
  EXPECT_EQ(command(), "resume");
  const struct {
    float speed;
    const char* word;
  } speeds[] = {{0.5f, "speed:0.50"}, {1.0f, "speed:1.00"}, {0.75f, "speed:0.75"}, {1.5f, "speed:1.50"}};
  for (const auto& s : speeds) {
    ASSERT_TRUE(controller->set_speed(s.speed).ok());
    EXPECT_EQ(command(), s.word);
  }
  // Values just outside the range, NaN and negatives are refused with InvalidImport, and the last
  // accepted word stays in the file.
  for (float bad : {1.51f, 0.49f, std::nanf(""), -1.0f}) {
    auto refused = controller->set_speed(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), AppError::InvalidImport);
  }
  EXPECT_EQ(command(), "speed:1.50");

  ASSERT_TRUE(controller->set_auto_pause(true).ok());
  EXPECT_EQ(read_bytes(files.auto_pause_state), "1");
  EXPECT_TRUE(controller->auto_pause());

  // The state names cue 2 of 3 as current (line 2 is 1-based).
  const std::string id = session->to_string();
  write_bytes(files.playback_state, "0\n2\n1\n1\n3500\n6000\n0\n0\n4");
  auto presentation = controller->playback();
  ASSERT_TRUE(presentation.ok());
  EXPECT_EQ(*presentation, (PlaybackPresentation{true, false, "二", id + ":1", true}));
  // Tokens are the session id, a colon and a 0-based cue position. ":2" is the third cue, ":3" is
  // out of range, and another session's id is refused.
  auto cue = controller->cue_for_token(id + ":2");
  ASSERT_TRUE(cue.ok());
  EXPECT_EQ(*cue, (SubtitleCue{"三", 5000, 6000}));
  EXPECT_EQ(controller->cue_for_token(id + ":3").error(), AppError::InvalidImport);
  EXPECT_EQ(controller->cue_for_token(Uuid::v7().to_string() + ":0").error(), AppError::InvalidImport);

  // The offset moves from the current cue and is clamped at both ends, so even INT32_MIN and
  // INT32_MAX stop at the first or last cue. The seekplay word carries the target cue's start in
  // ms. The token must name the current cue, and its session id must match exactly, letter case
  // included.
  const struct {
    const char* name;
    std::string state_cue;  // line 2 of the state
    std::string token;
    std::int32_t offset;
    std::optional<std::string> word;  // nothing: refused
  } seeks[] = {
      {"next line", "2", id + ":1", 1, "seekplay:5000"},
      {"previous line", "2", id + ":1", -1, "seekplay:1000"},
      {"same line", "2", id + ":1", 0, "seekplay:3000"},
      {"next on the last line stays", "3", id + ":2", 1, "seekplay:5000"},
      {"previous on the first line stays", "1", id + ":0", -1, "seekplay:1000"},
      {"large offsets saturate", "2", id + ":1", INT32_MIN, "seekplay:1000"},
      {"large positive offset", "2", id + ":1", INT32_MAX, "seekplay:5000"},
      {"token that is not the current line", "2", id + ":0", 1, std::nullopt},
      {"no current line", "0", id + ":1", 1, std::nullopt},
      {"upper-case session id", "2", [&] {
         std::string upper = id;
         for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return upper + ":1";
       }(), 1, std::nullopt},
      {"token of another session", "2", Uuid::v7().to_string() + ":1", 1, std::nullopt},
  };
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.name);
    // "before" is written first so that a refused seek can be seen to have left the file
    // untouched.
    write_bytes(files.command, "before");
    write_bytes(files.playback_state, "0\n" + s.state_cue + "\n1\n1\n3500\n6000\n0\n0\n4");
    auto result = controller->seek_cue(s.token, s.offset);
    ASSERT_EQ(result.ok(), s.word.has_value());
    if (s.word) {
      EXPECT_EQ(command(), *s.word);
    } else {
      EXPECT_EQ(result.error(), AppError::InvalidImport);
      EXPECT_EQ(command(), "before");
    }
  }

  // Without a state file the presentation is active with no line, after the read retries.
  std::filesystem::remove(files.playback_state);
  auto started = std::chrono::steady_clock::now();
  presentation = controller->playback();
  ASSERT_TRUE(presentation.ok());
  EXPECT_EQ(*presentation, (PlaybackPresentation{true, false, std::nullopt, std::nullopt, false}));
  // The 30 ms minimum shows the read was retried before falling back.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
}

// lstat inspects a link itself rather than its target. The 07777 mask keeps the permission,
// setuid, setgid and sticky bits.
unsigned file_mode(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(FakeMpvTest, SessionFilesArePrivateAndPlantedFilesAreNeverFollowed) {
  auto controller = controller_with_fake();
  auto session = launch(*controller, false);
  ASSERT_TRUE(session.ok());
  auto args = recorded_args();
  const std::filesystem::path overlay = args[3].substr(std::string("--sub-file=").size());
  const std::string files_id =
      std::filesystem::path(args[5].substr(std::string("--script=").size())).stem().string().substr(17);
  auto files = SessionControlFiles::in(data, files_id);
  ASSERT_TRUE(controller->set_paused(true).ok());
  ASSERT_TRUE(controller->set_auto_pause(true).ok());
  // The overlay, the script, the auto-pause state and the command file are all created with mode
  // 0600.
  for (const auto& path : {overlay, files.script, files.auto_pause_state, files.command}) {
    EXPECT_EQ(file_mode(path), 0600u) << path;
  }

  // A link at a file the controller writes is replaced, its target left alone.
  const auto victim = scratch / "victim";
  write_bytes(victim, "keep");
  std::filesystem::remove(files.command);
  std::filesystem::create_symlink(victim, files.command);
  ASSERT_TRUE(controller->set_paused(false).ok());
  EXPECT_EQ(read_bytes(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(files.command));
  EXPECT_EQ(read_bytes(files.command), "resume");

  // A link at the playback state is not read through.
  write_bytes(victim, "0\n2\n1\n1\n3500\n6000\n0\n0\n4");
  std::filesystem::create_symlink(victim, files.playback_state);
  auto through_link = controller->playback();
  ASSERT_TRUE(through_link.ok());
  EXPECT_EQ(*through_link, (PlaybackPresentation{true, false, std::nullopt, std::nullopt, false}));

  // A pipe at the playback state never blocks a player call (nobody ever writes to it).
  std::filesystem::remove(files.playback_state);
  // A named pipe with no writer would block a plain open for reading. The call must return the
  // no-line answer instead.
  ASSERT_EQ(::mkfifo(files.playback_state.c_str(), 0600), 0);
  auto through_pipe = controller->playback();
  ASSERT_TRUE(through_pipe.ok());
  EXPECT_EQ(*through_pipe, (PlaybackPresentation{true, false, std::nullopt, std::nullopt, false}));
  EXPECT_FALSE(controller->video_playback_status()->position_ms.has_value());
  EXPECT_TRUE(controller->stop_session(*session));
}

// Without a session, playback gives the default presentation, player commands fail with
// MpvPlaybackFailed, and status is empty.
TEST_F(FakeMpvTest, AnswersWithoutSession) {
  auto controller = controller_with_fake();
  auto presentation = controller->playback();
  ASSERT_TRUE(presentation.ok());
  EXPECT_EQ(*presentation, PlaybackPresentation{});
  EXPECT_EQ(controller->cue_for_token("x:0").error(), AppError::MpvPlaybackFailed);
  EXPECT_EQ(controller->seek_cue("x:0", 1).error(), AppError::MpvPlaybackFailed);
  EXPECT_EQ(controller->set_speed(1.0f).error(), AppError::MpvPlaybackFailed);
  // An out-of-range speed is refused as InvalidImport even without a session, so the value is
  // checked before the session is.
  EXPECT_EQ(controller->set_speed(1.51f).error(), AppError::InvalidImport);
  EXPECT_EQ(controller->set_paused(true).error(), AppError::MpvPlaybackFailed);
  // The auto-pause wish can be set and read back with no session running.
  EXPECT_TRUE(controller->set_auto_pause(true).ok());
  EXPECT_TRUE(controller->auto_pause());
  EXPECT_FALSE(controller->video_playback_status().has_value());
  EXPECT_FALSE(controller->is_playing());
  EXPECT_FALSE(controller->stop_session(Uuid::v7()));

  // The next launch replaces the wish with its own caller's value.
  ASSERT_TRUE(launch(*controller, false).ok());
  EXPECT_FALSE(controller->auto_pause());
}

TEST_F(FakeMpvTest, StatusAfterMpvExitedAnswersOnceMore) {
  auto controller = controller_with_fake();
  auto session = launch(*controller);
  ASSERT_TRUE(session.ok());
  auto args = recorded_args();
  const std::string files_id =
      std::filesystem::path(args[5].substr(std::string("--script=").size())).stem().string().substr(17);
  // This state gives position 1,500 ms, duration 6,000 ms and seek generation 2, as the checks
  // below read back.
  write_bytes(SessionControlFiles::in(data, files_id).playback_state, "0\n1\n1\n1\n1500\n6000\n0\n0\n2");

  auto running = controller->video_playback_status();
  ASSERT_TRUE(running.has_value());
  EXPECT_TRUE(running->player_running);
  EXPECT_TRUE(running->playing);
  EXPECT_EQ(running->position_ms, 1500u);
  EXPECT_EQ(running->duration_ms, 6000u);
  EXPECT_EQ(running->seek_generation, 2u);
  EXPECT_EQ(running->session_id, *session);

  ASSERT_EQ(::kill(recorded_pid(), SIGKILL), 0);
  std::optional<VideoPlaybackStatus> last;
  // After the player dies, status answers once with player_running false and the last position
  // kept. After that it is empty and the session files are gone.
  ASSERT_TRUE(eventually([&] {
    last = controller->video_playback_status();
    return last && !last->player_running;
  }));
  EXPECT_EQ(last->position_ms, 1500u);
  EXPECT_FALSE(controller->video_playback_status().has_value());
  EXPECT_EQ(data_entries(), 0u);
}

TEST_F(FakeMpvTest, CreationSweepsStaleSessionFiles) {
  // A leftover session file is removed when the controller is created, while an unrelated file in
  // the same folder is kept.
  const std::string stale = "yarno-playback-0190a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b.command.processing";
  write_bytes(data / stale, "pause");
  write_bytes(data / "yarno.sqlite3", "db");
  auto controller = controller_with_fake();
  EXPECT_FALSE(std::filesystem::exists(data / stale));
  EXPECT_TRUE(std::filesystem::exists(data / "yarno.sqlite3"));
}

// The result of the async launch is delivered on the thread running io, which here is the test
// thread itself.
TEST_F(FakeMpvTest, AsyncLaunchCompletesOnCallersExecutor) {
  auto controller = controller_with_fake();
  asio::io_context io;
  std::optional<Result<Uuid>> answer;
  std::thread::id completed_on;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // Named arguments: g++ 12 mishandles class temporaries inside a co_await expression.
        const std::string path = video.string();
        const auto cues = three_cues();
        const SubtitleOverlayStyle style;
        auto result = co_await controller->launch_path_with_overlay_async(path, cues, style, std::nullopt, true);
        completed_on = std::this_thread::get_id();
        answer = std::move(result);
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok());
  EXPECT_EQ(completed_on, std::this_thread::get_id());
  EXPECT_TRUE(controller->is_session_playing(**answer));
}

}  // namespace
}  // namespace yarno::integrations::mpv
