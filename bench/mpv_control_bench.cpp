// The real mpv, headless, on a clip made by ffmpeg: how long a command takes from its file
// to the published playback state, and how much CPU mpv uses while it plays with the control
// script beside the same playback without it.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/uuid.hpp"
#include "integrations/mpv/atomic_file.hpp"
#include "integrations/mpv/child_process.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace {

using namespace yarno::integrations::mpv;
using namespace std::chrono_literals;

// One line a second, a second long, like dialogue.
std::vector<StyledSubtitleCue> dialogue_cues(std::size_t count) {
  std::vector<StyledSubtitleCue> cues;
  cues.reserve(count);
  // Cue i runs from i*2000+500 to i*2000+1500, so cue 0 spans 500–1500 and cue 1 spans 2500–3500;
  // with 400 cues the last ends at 799,500.
  for (std::uint64_t i = 0; i < count; ++i) cues.push_back({{"line " + std::to_string(i), i * 2000 + 500, i * 2000 + 1500}, {}});
  return cues;
}

// A 60 s 320x240 clip with a tone, made once per benchmark run.
struct Clip {
  // A fresh UUID in the folder name gives each Clip its own folder, which the destructor removes
  // whole.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("yarno-mpv-clip-" + yarno::new_uid_v4());
  std::filesystem::path path = dir / "clip.mkv";
  std::string error;

  Clip() {
    if (!std::filesystem::is_regular_file("/usr/bin/mpv") || !std::filesystem::is_regular_file("/usr/bin/ffmpeg")) {
      error = "mpv and ffmpeg are needed in /usr/bin";
      return;
    }
    std::filesystem::create_directories(dir);
    // Sixty seconds of the lavfi test pattern at 24 frames per second plus a sine tone, in x264
    // ultrafast with a keyframe every 24 frames.
    auto ffmpeg = ChildProcess::spawn("/usr/bin/ffmpeg",
                                      {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=24:duration=60", "-f", "lavfi", "-i",
                                       "sine=duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24",
                                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path.string()},
                                      true);
    // A spawn failure, a run past 60 seconds or a failing exit all land in error, so callers need
    // only test that one field.
    if (!ffmpeg || !ffmpeg->wait_for(60s) || !ffmpeg->succeeded()) error = "ffmpeg could not make the clip";
  }
  ~Clip() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Runs one headless mpv on the clip, either through MpvController with its control script or as a
// bare child process with the same overlay; an empty error means it started.
struct HeadlessPlayer {
  std::filesystem::path dir;
  std::shared_ptr<MpvController> controller;
  std::optional<ChildProcess> bare;  // mpv started without the control script
  std::string error;

  HeadlessPlayer(const Clip& clip, std::size_t cue_count, bool with_script = true)
      : dir(std::filesystem::temp_directory_path() / ("yarno-mpv-bench-" + yarno::new_uid_v4())), error(clip.error) {
    if (!error.empty()) return;
    std::filesystem::create_directories(dir / "data");
    {
      // The wrapper adds no-config and null video and audio outputs and passes every other
      // argument through; its stream closes at the end of this block, before chmod makes it
      // executable.
      std::ofstream wrapper(dir / "mpv-headless");
      wrapper << "#!/bin/sh\nexec /usr/bin/mpv --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n";
    }
    ::chmod((dir / "mpv-headless").c_str(), 0755);
    auto cues = dialogue_cues(cue_count);
    if (with_script) {
      // The controller is given the wrapper in place of mpv, so the scripted player gets the same
      // headless flags as the bare one.
      controller = MpvController::create(dir / "data", {{dir / "mpv-headless"}});
      auto session = controller->launch_path_with_overlay(clip.path.string(), cues, {}, std::nullopt, false);
      if (!session.ok()) error = std::string(session.error().text());
      return;
    }
    // The same overlay and arguments, without the script.
    auto overlay = build_ass_with_style(cues, {});
    if (!overlay.ok() || !write_file_replacing(dir / "data" / "overlay.ass", *overlay)) {
      error = "the overlay could not be written";
      return;
    }
    // keep-open stops mpv from exiting at the end of the clip; the overlay path inside the data
    // folder is also what mpv_pid searches for.
    bare = ChildProcess::spawn(dir / "mpv-headless",
                               {"--no-terminal", "--force-window=yes", "--keep-open=yes",
                                "--sub-file=" + (dir / "data" / "overlay.ass").string(), "--sid=auto", "--",
                                clip.path.string()},
                               true);
    if (!bare) error = "mpv could not be started";
  }
  ~HeadlessPlayer() {
    controller.reset();
    if (bare) bare->kill_and_reap();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The mpv process, found by its data folder on the command line.
  pid_t mpv_pid() const {
    // Only numeric /proc entries are processes; cmdline is NUL-separated, but a substring search
    // still finds the data folder, and since the wrapper uses exec, mpv keeps the shell's pid.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      std::string cmdline(std::istreambuf_iterator<char>(in), {});
      if (cmdline.find((dir / "data").string()) != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
  }
};

// Clock ticks of user and system time of a process.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat(std::istreambuf_iterator<char>(in), {});
  // The command name in parentheses may itself contain spaces or a closing parenthesis, so fields
  // are read after the last one; the +2 skips it and the following space.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Counting starts at 3, the state field; fields 14 and 15 are user and system time. An
  // unreadable file yields 0.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// CPU seconds per wall second of `pid` over `span`.
double cpu_share(pid_t pid, std::chrono::milliseconds span) {
  // With 100 ticks a second, 40 ticks over a 4-second sleep give 40/100/4 = 0.1; wall time is
  // measured because the sleep may overrun span.
  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  long before = cpu_ticks(pid);
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return static_cast<double>(cpu_ticks(pid) - before) / ticks_per_second / wall;
}

void BM_MpvCommandToPublishedState(benchmark::State& state) {
  Clip clip;
  HeadlessPlayer player(clip, 400);
  if (!player.error.empty()) {
    state.SkipWithError(player.error.c_str());
    return;
  }
  std::vector<double> times_ms;
  bool paused = false;
  for (auto _ : state) {
    // Alternating the wanted state makes every command a change, so the published state matches
    // only after mpv has taken it; the first command pauses.
    paused = !paused;
    auto started = std::chrono::steady_clock::now();
    if (!player.controller->set_paused(paused).ok()) {
      state.SkipWithError("the command could not be written");
      break;
    }
    auto deadline = started + 5s;
    while (true) {
      auto presentation = player.controller->playback();
      if (presentation.ok() && presentation->paused == paused) break;
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("mpv did not take the command");
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
    times_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    // Commands arrive at any moment of the script's tick.
    state.PauseTiming();
    // The sleep is (7 × samples) mod 100 ms: 7, 14, … 98, then 5 after the 15th sample, spreading
    // commands over different offsets.
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * times_ms.size() % 100));
    state.ResumeTiming();
  }
  if (times_ms.empty()) return;
  std::sort(times_ms.begin(), times_ms.end());
  state.counters["median_ms"] = times_ms[times_ms.size() / 2];
  state.counters["p90_ms"] = times_ms[times_ms.size() * 9 / 10];
}
BENCHMARK(BM_MpvCommandToPublishedState)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_MpvCpuWhilePlayingHeadless(benchmark::State& state) {
  const auto cue_count = static_cast<std::size_t>(state.range(0));
  Clip clip;
  HeadlessPlayer bare(clip, cue_count, false);
  HeadlessPlayer scripted(clip, cue_count, true);
  for (const auto* player : {&scripted, &bare}) {
    if (!player->error.empty()) {
      state.SkipWithError(player->error.c_str());
      return;
    }
  }
  // Past both start-ups (loading, probing, the first frames) before anything is measured.
  std::this_thread::sleep_for(3s);
  pid_t scripted_pid = scripted.mpv_pid();
  pid_t bare_pid = bare.mpv_pid();
  if (scripted_pid <= 0 || bare_pid <= 0) {
    state.SkipWithError("the mpv process was not found");
    return;
  }
  double with_script = 0, without_script = 0;
  for (auto _ : state) {
    // Both play at once, so a busy machine slows both alike.
    std::thread other([&] { without_script += cpu_share(bare_pid, 4s); });
    with_script += cpu_share(scripted_pid, 4s);
    other.join();
  }
  const double runs = static_cast<double>(state.iterations());
  // Averaged over iterations as a percentage of one core, so a process busy on several threads can
  // exceed 100.
  state.counters["cpu_percent"] = 100.0 * with_script / runs;
  state.counters["cpu_percent_without_script"] = 100.0 * without_script / runs;
  // For example 0.12 and 0.10 CPU seconds per second give 1.2; zero bare CPU reports 0 instead of
  // dividing.
  state.counters["ratio"] = without_script > 0 ? with_script / without_script : 0.0;
}
BENCHMARK(BM_MpvCpuWhilePlayingHeadless)->Arg(400)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
