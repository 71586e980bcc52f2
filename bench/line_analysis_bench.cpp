/*
 * Times line analysis over the shared anime lines and sets its cost beside plain segmentation and
 * a raw MeCab parse of the same lines, all on one thread. A warm-up analysis runs before timing.
 * Each line's analysis time is kept so that percentiles can be taken after the loop, while
 * segmentation and MeCab are timed per whole pass.
 */
#include <benchmark/benchmark.h>
#include <mecab.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "anime_lines.hpp"
#include "japanese/morphology.hpp"
#include "line_analysis/analysis.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// analyze_line over 2,000 realistic lines with per-line p50 and p99, beside segmentation of
// the same lines alone and beside MeCab's own parse (one lattice reused), so that
// `ratio_to_mecab` says what the analysis costs over the analyser it builds on.
// Target: p99 under 1 ms per line.
void BM_AnalyzeLinesBesideSegmentation(benchmark::State& state) {
  auto lines = yarno::bench::anime_lines();
  std::string dicdir(yarno::japanese::default_dictionary_dir());
  // "-r /dev/null" gives MeCab an empty resource file, and "-d" points it at
  // default_dictionary_dir().
  const char* argv[] = {"bench", "-r", "/dev/null", "-d", dicdir.c_str()};
  std::unique_ptr<MeCab::Model> model(MeCab::createModel(5, const_cast<char**>(argv)));
  std::unique_ptr<MeCab::Tagger> tagger(model ? model->createTagger() : nullptr);
  std::unique_ptr<MeCab::Lattice> lattice(model ? model->createLattice() : nullptr);
  // A missing MeCab model or a failed warm-up analysis skips the benchmark before any timing.
  if (!lattice || !yarno::line_analysis::analyze_line(lines.front(), "warm").ok()) {
    state.SkipWithError("analysis unavailable");
    return;
  }
  // This grows by lines.size() entries per iteration, so the percentiles cover every line of every
  // iteration.
  std::vector<double> analyze_us;
  double segment_seconds = 0, analyze_seconds = 0, mecab_seconds = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto start = Clock::now();
      benchmark::DoNotOptimize(yarno::line_analysis::analyze_line(line, "bench"));
      double seconds = seconds_since(start);
      analyze_seconds += seconds;
      analyze_us.push_back(seconds * 1e6);
    }
    auto start = Clock::now();
    for (const auto& line : lines) benchmark::DoNotOptimize(yarno::japanese::segment(line));
    segment_seconds += seconds_since(start);
    start = Clock::now();
    for (const auto& line : lines) {
      lattice->set_sentence(line.data(), line.size());
      tagger->parse(lattice.get());
      std::size_t nodes = 0;
      for (const MeCab::Node* n = lattice->bos_node(); n; n = n->next) ++nodes;
      benchmark::DoNotOptimize(nodes);
    }
    mecab_seconds += seconds_since(start);
  }
  std::sort(analyze_us.begin(), analyze_us.end());
  // The index is p*(n−1), truncated. With 2,000 samples, p50 picks index 999 and p99 picks 1979
  // (from 1979.01).
  auto percentile = [&](double p) {
    return analyze_us[static_cast<std::size_t>(p * static_cast<double>(analyze_us.size() - 1))];
  };
  double count = static_cast<double>(state.iterations() * lines.size());
  state.counters["analyze_p50_us"] = percentile(0.50);
  state.counters["analyze_p99_us"] = percentile(0.99);
  state.counters["analyze_mean_us"] = analyze_seconds * 1e6 / count;
  state.counters["segment_mean_us"] = segment_seconds * 1e6 / count;
  state.counters["mecab_mean_us"] = mecab_seconds * 1e6 / count;
  // Above 1, the analysis costs more than MeCab's parse alone.
  state.counters["ratio_to_mecab"] = analyze_seconds / mecab_seconds;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_AnalyzeLinesBesideSegmentation)->Unit(benchmark::kMillisecond);

}  // namespace
