// The real mpv, headless, on a clip made by ffmpeg: how long a command takes from its file
// to the published playback state, and how much CPU mpv uses while it plays.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/uuid.hpp"
#include "integrations/mpv/child_process.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace {

using namespace yarno::integrations::mpv;
using namespace std::chrono_literals;

struct HeadlessSession {
  std::filesystem::path dir;
  std::shared_ptr<MpvController> controller;
  std::string error;

  HeadlessSession() : dir(std::filesystem::temp_directory_path() / ("yarno-mpv-bench-" + yarno::new_uid_v4())) {
    if (!std::filesystem::is_regular_file("/usr/bin/mpv") || !std::filesystem::is_regular_file("/usr/bin/ffmpeg")) {
      error = "mpv and ffmpeg are needed in /usr/bin";
      return;
    }
    std::filesystem::create_directories(dir / "data");
    auto ffmpeg = ChildProcess::spawn("/usr/bin/ffmpeg",
                                      {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=24:duration=60", "-f", "lavfi", "-i",
                                       "sine=duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24",
                                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", (dir / "clip.mkv").string()},
                                      true);
    if (!ffmpeg || !ffmpeg->wait_for(60s) || !ffmpeg->succeeded()) {
      error = "ffmpeg could not make the clip";
      return;
    }
    {
      std::ofstream wrapper(dir / "mpv-headless");
      wrapper << "#!/bin/sh\nexec /usr/bin/mpv --no-config --vo=null --ao=null --sub-auto=no \"$@\"\n";
    }
    ::chmod((dir / "mpv-headless").c_str(), 0755);
    controller = MpvController::create(dir / "data", {{dir / "mpv-headless"}});
    std::vector<StyledSubtitleCue> cues;
    for (std::uint64_t i = 0; i < 30; ++i) cues.push_back({{"line", i * 2000 + 500, i * 2000 + 1500}, {}});
    auto session = controller->launch_path_with_overlay((dir / "clip.mkv").string(), cues, {}, std::nullopt, false);
    if (!session.ok()) error = std::string(session.error().text());
  }
  ~HeadlessSession() {
    controller.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // The mpv process of the session, found by its data folder on the command line.
  pid_t mpv_pid() const {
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
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

void BM_MpvCommandToPublishedState(benchmark::State& state) {
  HeadlessSession session;
  if (!session.error.empty()) {
    state.SkipWithError(session.error.c_str());
    return;
  }
  bool paused = false;
  for (auto _ : state) {
    paused = !paused;
    if (!session.controller->set_paused(paused).ok()) {
      state.SkipWithError("the command could not be written");
      break;
    }
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (true) {
      auto presentation = session.controller->playback();
      if (presentation.ok() && presentation->paused == paused) break;
      if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("mpv did not take the command");
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
}
BENCHMARK(BM_MpvCommandToPublishedState)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_MpvCpuWhilePlayingHeadless(benchmark::State& state) {
  HeadlessSession session;
  if (!session.error.empty()) {
    state.SkipWithError(session.error.c_str());
    return;
  }
  pid_t pid = session.mpv_pid();
  if (pid <= 0) {
    state.SkipWithError("the mpv process was not found");
    return;
  }
  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double cpu_seconds = 0, wall_seconds = 0;
  for (auto _ : state) {
    long before = cpu_ticks(pid);
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    cpu_seconds += static_cast<double>(cpu_ticks(pid) - before) / ticks_per_second;
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  state.counters["cpu_percent"] = wall_seconds > 0 ? 100.0 * cpu_seconds / wall_seconds : 0.0;
}
BENCHMARK(BM_MpvCpuWhilePlayingHeadless)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
