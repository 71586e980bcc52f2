// The playback commands and the study layout through the dispatcher with the real mpv,
// headless, on a clip made by ffmpeg: the companion's playback poll beside a bare read of the
// state file it reads; Watch until mpv shows the first overlay line; Study until the first
// auto-paused line's breakdown is answered, beside the bare analysis of that line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include <asio/io_context.hpp>

#include "app/window_roles.hpp"
#include "integrations/mpv/atomic_file.hpp"
#include "line_analysis/analysis.hpp"
#include "study_bench_rig.hpp"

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

// Holds whichever of the two answers arrives; Rig::call waits for either one.
struct Answer final : Responder {
  std::optional<Json> resolved;
  std::optional<std::string> rejected;
  void resolve(Json value) override { resolved = std::move(value); }
  void reject(std::string text) override { rejected = std::move(text); }
};

struct Rig {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("yarno-study-bench-" + new_uid_v4());
  std::filesystem::path video = dir / "episode.mkv";
  std::string error;
  asio::io_context io;
  std::optional<Dispatcher> dispatcher;
  PlaybackServices services;
  std::string episode;

  // On failure, error is set and no dispatcher is built; each benchmark checks error before
  // sending.
  Rig() {
    auto made = bench::prepare_study_bench(dir, video, {"Nichijou 01", "/subs/nichijou-01.srt", kSubtitles}, services);
    if (!made.ok()) {
      error = made.error();
      return;
    }
    episode = made.value();
    dispatcher.emplace(io.get_executor());
    bench::add_study_bench_commands(*dispatcher, services);
  }
  // The dispatcher goes before the mpv controller, and both go before the directory holding the
  // clip and the wrapper is removed.
  ~Rig() {
    dispatcher.reset();
    services.mpv.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Only queues the command; nothing runs until io does.
  std::shared_ptr<Answer> send(std::string name, Json args, std::string label = "main") {
    auto answer = std::make_shared<Answer>();
    dispatcher->dispatch({std::move(name), std::move(label), std::move(args), answer});
    return answer;
  }
  // Runs io for at most 5 ms at a time, so done() is rechecked often. It answers done() as of the
  // deadline, so a timeout shows as false.
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(5ms);
    return done();
  }
  // After a timeout, the answer can hold neither result.
  std::shared_ptr<Answer> call(std::string name, Json args, std::string label = "main") {
    auto answer = send(std::move(name), std::move(args), std::move(label));
    run_until([&] { return answer->resolved || answer->rejected; });
    return answer;
  }
};

// Nearest rank at index floor(p * n), clamped to the last element. For example, 400 values at p =
// 0.99 give index 396, and 5 values at p = 0.5 give index 2, the median. It sorts its own copy.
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
  // Finds mpv's playback state file by name; if several match, the last one listed is used.
  for (const auto& entry : std::filesystem::directory_iterator(rig.dir / "data")) {
    auto name = entry.path().filename().string();
    if (name.starts_with("yarno-playback-") && name.ends_with(".state")) state_file = entry.path();
  }
  std::vector<double> command_ms, bare_ms;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto answer = rig.call("get_mpv_playback", Json::object(), companion);
    command_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    // Only a reply with "active" true counts.
    if (!answer->resolved || (*answer->resolved)["active"] != true) return state.SkipWithError("no playback");
    started = std::chrono::steady_clock::now();
    // The same file read directly, up to 4,096 bytes, for comparison with the command.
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
  // Each iteration starts Watch again and polls the player every 2 ms, for up to 30 s, until it
  // reports a position.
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
    // Only sent, not awaited: the layout command answers only after the study ends, which the wait
    // at the end of the iteration relies on.
    auto layout = rig.send("watch_episode_in_study_layout", {{"episodeId", rig.episode}, {"autoPause", true}});
    std::string companion;
    std::optional<std::string> token;
    // Waits until the slot holds an active study; the study's companion label is what the later
    // commands are sent as.
    rig.run_until([&] {
      auto held = *rig.services.study->lock().value();
      if (!held || held->phase != StudyPhase::Active) return false;
      companion = companion_label(held->study_id);
      return true;
    });
    if (companion.empty()) return state.SkipWithError("the study did not start");
    std::optional<Json> breakdown;
    // Polls until the player is paused on a line with a cue token. The first line ends at 0.5 s,
    // where auto-pause applies, and the token is then handed to the analysis.
    while (!breakdown && std::chrono::steady_clock::now() - started < 30s) {
      auto playback = rig.call("get_mpv_playback", Json::object(), companion);
      if (playback->resolved && (*playback->resolved)["paused"] == true && (*playback->resolved)["cueToken"].is_string()) {
        auto answer = rig.call("analyze_current_subtitle_line", {{"cueToken", (*playback->resolved)["cueToken"]}}, companion);
        breakdown = answer->resolved;
      }
    }
    // The time is recorded even when no breakdown arrived, before the run is ended with an error.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!breakdown) return state.SkipWithError("no breakdown");
    auto bare_started = std::chrono::steady_clock::now();
    // The first line's text analysed directly, without the bridge or the player.
    benchmark::DoNotOptimize(line_analysis::analyze_line("俺はもう帰りたくない", "bench:0"));
    bare_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bare_started).count());
    // Ends the study and waits for the layout command's own answer, so the next iteration starts
    // with no study running.
    rig.call("exit_study_layout", Json::object(), companion);
    rig.run_until([&] { return layout->resolved || layout->rejected; });
  }
  // The median of the bare analyses across iterations.
  state.counters["bare_analyze_ms"] = percentile(bare_ms, 0.5);
}
BENCHMARK(BM_StudyToFirstLineBreakdownBesideBareAnalysis)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
