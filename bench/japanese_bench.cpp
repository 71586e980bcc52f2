#include <benchmark/benchmark.h>
#include <mecab.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "anime_lines.hpp"
#include "japanese/dictionary.hpp"
#include "japanese/dictionary_builder.hpp"
#include "japanese/morphology.hpp"

namespace {

using namespace yarno::japanese;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Segmentation of 2,000 lines beside MeCab's own parse of the same lines; the counters give
// both per-line times and their ratio.
void BM_SegmentLinesBesideRawMecab(benchmark::State& state) {
  auto lines = yarno::bench::anime_lines();
  std::string dicdir(default_dictionary_dir());
  const char* argv[] = {"bench", "-r", "/dev/null", "-d", dicdir.c_str()};
  std::unique_ptr<MeCab::Model> model(MeCab::createModel(5, const_cast<char**>(argv)));
  std::unique_ptr<MeCab::Tagger> tagger(model ? model->createTagger() : nullptr);
  if (!tagger || !segment("warm").ok()) {
    state.SkipWithError("MeCab unavailable");
    return;
  }
  // MeCab at its best: one lattice reused, as the shared analyser does per thread.
  std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
  double segment_seconds = 0, mecab_seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const auto& line : lines) benchmark::DoNotOptimize(segment(line));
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
  double per_line = 1e6 / (static_cast<double>(state.iterations()) * lines.size());
  state.counters["segment_us_per_line"] = segment_seconds * per_line;
  state.counters["mecab_us_per_line"] = mecab_seconds * per_line;
  state.counters["ratio"] = segment_seconds / mecab_seconds;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_SegmentLinesBesideRawMecab)->Unit(benchmark::kMillisecond);

// The build-time step: all of JMdict's JSON into the binary index.
void BM_DictionaryIndexBuild(benchmark::State& state) {
  auto files = jmdict_files_in_order(::yarno::bench::bench_jmdict_dir());
  if (files.empty()) {
    state.SkipWithError("JMdict data not found");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto image = build_dictionary_image(files);
    if (!image.ok()) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    bytes = image->size();
  }
  state.counters["index_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DictionaryIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

// A fresh child process opens the embedded index and answers one look-up: the header
// checks, the page faults of the first reads and the look-up, timed inside the child (the
// fork itself is reported apart). Target: under 50 ms.
void BM_FirstLookupInFreshProcess(benchmark::State& state) {
  double fork_seconds = 0;
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
      auto child_start = Clock::now();
      auto index = DictionaryIndex::build();
      bool found = index.best_for_key("食べる").has_value();
      double seconds = found ? seconds_since(child_start) : -1;
      (void)!write(pipe_fds[1], &seconds, sizeof seconds);
      _exit(0);
    }
    close(pipe_fds[1]);
    double seconds = -1;
    bool read_ok = read(pipe_fds[0], &seconds, sizeof seconds) == sizeof seconds;
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    fork_seconds += seconds_since(start);
    if (!read_ok || seconds < 0) {
      state.SkipWithError("look-up failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["fork_and_wait_ms"] = fork_seconds * 1e3 / static_cast<double>(state.iterations());
  // How much the embedded index adds to the executable.
  state.counters["embedded_index_bytes"] = static_cast<double>(dictionary_index().size_bytes());
}
BENCHMARK(BM_FirstLookupInFreshProcess)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DictionaryLookups(benchmark::State& state) {
  static const char* const keys[] = {"食べる", "行く", "猫", "好き", "学生", "静か", "ありがとう",
                                     "いく", "たべる", "見る", "する", "こと", "ない", "本当",
                                     "友達", "ピカチュウ", "東京", "ルフィ", "大丈夫", "約束"};
  (void)dictionary_index();
  std::size_t i = 0;
  for (auto _ : state) {
    const char* key = keys[i++ % std::size(keys)];
    benchmark::DoNotOptimize(match_for_key(key, std::nullopt, "noun"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DictionaryLookups);

}  // namespace
