// The playback commands and the study layout through the dispatcher with the real mpv,
// headless, on a clip made by ffmpeg: the companion's playback poll beside a bare read of the
// state file it reads; Watch until mpv shows the first overlay line; Study until the first
// auto-paused line's breakdown is answered, beside the bare analysis of that line.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <asio/io_context.hpp>

#include "app/line_analysis_commands.hpp"
#include "app/playback_commands.hpp"
#include "app/study_layout_commands.hpp"
#include "app/window_roles.hpp"
#include "database/episodes.hpp"
#include "database/subtitle_sessions.hpp"
#include "integrations/mpv/atomic_file.hpp"
#include "integrations/mpv/child_process.hpp"
#include "line_analysis/analysis.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;
using namespace std::chrono_literals;
namespace mpv = yarno::integrations::mpv;

// The first line is on screen from the first frame and ends half a second in.
const std::string kSubtitles =
    "1\n00:00:00,000 --> 00:00:00,500\n俺はもう帰りたくない\n\n"
    "2\n00:00:02,000 --> 00:00:03,000\n猫が好きです\n\n"
    "3\n00:00:04,000 --> 00:00:05,000\n明日また会いましょう\n";

struct Answer final : Responder {
  std::optional<Json> resolved;
  std::optional<std::string> rejected;
  void resolve(Json value) override { resolved = std::move(value); }
  void reject(std::string text) override { rejected = std::move(text); }
};

struct NoWindows final : StudyWindows {
  Result<std::optional<MonitorArea>> current_monitor() override { return std::optional<MonitorArea>{}; }
  std::optional<std::vector<MonitorArea>> monitors() override { return std::nullopt; }
  Status open_companion(const std::string&, const std::optional<StudyGeometry>&, bool) override { return {}; }
  void close_window(const std::string&) override {}
};

struct Rig {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("yarno-study-bench-" + new_uid_v4());
  std::filesystem::path video = dir / "episode.mkv";
  std::string error;
  asio::io_context io;
  std::optional<Dispatcher> dispatcher;
  PlaybackServices services;
  std::string episode;

  Rig() {
    if (!std::filesystem::is_regular_file("/usr/bin/mpv") || !std::filesystem::is_regular_file("/usr/bin/ffmpeg")) {
      error = "mpv and ffmpeg are needed in /usr/bin";
      return;
    }
    std::filesystem::create_directories(dir / "data");
    auto ffmpeg = mpv::ChildProcess::spawn(
        "/usr/bin/ffmpeg",
        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=24:duration=60", "-f",
         "lavfi", "-i", "sine=duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest", video.string()},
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
    services.database = database::Database::open_in_memory().value();
    services.mpv = mpv::MpvController::create(dir / "data", {{dir / "mpv-headless"}, 30s});
    services.study = std::make_shared<StudySlot>();
    services.launch_lock = std::make_shared<PoisonableMutex>();
    services.clock = std::make_shared<SystemClock>();
    services.events = std::make_shared<EventHub>();
    services.start_immersion = [](const Uuid&, const std::string&) {};
    services.record_anime_playback = [](const Uuid&, const domain::LocalEpisodeId&, const domain::AnimeEpisodeId&) {};
    episode = database::create_episode(*services.database, "Nichijou 01", video.string(), services.clock->now()).value();
    if (!database::write_episode_subtitles(*services.database, episode, "/subs/nichijou-01.srt", kSubtitles,
                                           services.clock->now(), database::SubtitleWrite::FirstPairing)
             .ok()) {
      error = "the subtitles could not be stored";
      return;
    }
    dispatcher.emplace(io.get_executor());
    add_playback_commands(*dispatcher, services);
    add_study_layout_commands(*dispatcher, {services, std::make_shared<NoWindows>(), 50ms});
    add_line_analysis_commands(*dispatcher, {services.database, services.mpv, services.study, services.clock});
  }
  ~Rig() {
    dispatcher.reset();
    services.mpv.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::shared_ptr<Answer> send(std::string name, Json args, std::string label = "main") {
    auto answer = std::make_shared<Answer>();
    dispatcher->dispatch({std::move(name), std::move(label), std::move(args), answer});
    return answer;
  }
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(5ms);
    return done();
  }
  std::shared_ptr<Answer> call(std::string name, Json args, std::string label = "main") {
    auto answer = send(std::move(name), std::move(args), std::move(label));
    run_until([&] { return answer->resolved || answer->rejected; });
    return answer;
  }
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_GetMpvPlaybackWhilePlayingBesideBareStateRead(benchmark::State& state) {
  Rig rig;
  if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
  auto watched = rig.call("watch_episode_in_mpv", {{"episodeId", rig.episode}, {"autoPause", false}});
  if (!watched->resolved) return state.SkipWithError("mpv did not start");
  StudyPlayback study;
  study.phase = StudyPhase::Active;
  study.study_id = Uuid::v7();
  *rig.services.study->lock().value() = study;
  const std::string companion = companion_label(study.study_id);
  std::filesystem::path state_file;
  for (const auto& entry : std::filesystem::directory_iterator(rig.dir / "data")) {
    auto name = entry.path().filename().string();
    if (name.starts_with("yarno-playback-") && name.ends_with(".state")) state_file = entry.path();
  }
  std::vector<double> command_ms, bare_ms;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto answer = rig.call("get_mpv_playback", Json::object(), companion);
    command_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    if (!answer->resolved || (*answer->resolved)["active"] != true) return state.SkipWithError("no playback");
    started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(mpv::read_regular_file(state_file, 4096));
    bare_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  state.counters["p50_ms"] = percentile(command_ms, 0.5);
  state.counters["p99_ms"] = percentile(command_ms, 0.99);
  state.counters["bare_read_p50_ms"] = percentile(bare_ms, 0.5);
  state.counters["bare_read_p99_ms"] = percentile(bare_ms, 0.99);
}
BENCHMARK(BM_GetMpvPlaybackWhilePlayingBesideBareStateRead)->Iterations(400)->Unit(benchmark::kMillisecond);

// Watch until the player reports the first line current: the first frame with the overlay.
void BM_WatchToFirstOverlayFrame(benchmark::State& state) {
  Rig rig;
  if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto watched = rig.call("watch_episode_in_mpv", {{"episodeId", rig.episode}, {"autoPause", false}});
    if (!watched->resolved) return state.SkipWithError("mpv did not start");
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() - started < 30s) {
      auto status = rig.services.mpv->video_playback_status();
      shown = status && status->position_ms.has_value();
      if (!shown) std::this_thread::sleep_for(2ms);
    }
    if (!shown) return state.SkipWithError("no frame");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
}
BENCHMARK(BM_WatchToFirstOverlayFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Study until the breakdown of the first auto-paused line is answered to the companion.
void BM_StudyToFirstLineBreakdownBesideBareAnalysis(benchmark::State& state) {
  Rig rig;
  if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
  std::vector<double> bare_ms;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto layout = rig.send("watch_episode_in_study_layout", {{"episodeId", rig.episode}, {"autoPause", true}});
    std::string companion;
    std::optional<std::string> token;
    rig.run_until([&] {
      auto held = *rig.services.study->lock().value();
      if (!held || held->phase != StudyPhase::Active) return false;
      companion = companion_label(held->study_id);
      return true;
    });
    if (companion.empty()) return state.SkipWithError("the study did not start");
    std::optional<Json> breakdown;
    while (!breakdown && std::chrono::steady_clock::now() - started < 30s) {
      auto playback = rig.call("get_mpv_playback", Json::object(), companion);
      if (playback->resolved && (*playback->resolved)["paused"] == true && (*playback->resolved)["cueToken"].is_string()) {
        auto answer = rig.call("analyze_current_subtitle_line", {{"cueToken", (*playback->resolved)["cueToken"]}}, companion);
        breakdown = answer->resolved;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!breakdown) return state.SkipWithError("no breakdown");
    auto bare_started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(line_analysis::analyze_line("俺はもう帰りたくない", "bench:0"));
    bare_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bare_started).count());
    rig.call("exit_study_layout", Json::object(), companion);
    rig.run_until([&] { return layout->resolved || layout->rejected; });
  }
  state.counters["bare_analyze_ms"] = percentile(bare_ms, 0.5);
}
BENCHMARK(BM_StudyToFirstLineBreakdownBesideBareAnalysis)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
