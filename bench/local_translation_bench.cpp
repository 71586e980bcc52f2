// The local translation engine on an OPUS-MT-sized random model (6+6 layers, d 512, 8 heads,
// FFN 2048, 60,000-piece shared vocabulary) that tools/ct2-synthetic writes at bench time
// (float32 and int8 files), or on a real model folder named by YARNO_CT2_MODEL_DIR.
//
// BM_TranslateOpusMtSized: 500 sentences of 15–40 tokens in batches of 32 at beam 4, 4
// threads, the end token masked so every output has 32 tokens; counters: target tokens per
// second, the same forward pass as a plain loop (no BLAS, one thread) on 2 sentences, the
// service's case (one 20-token line at beam 2 with the default options, in ms), the load time
// and the resident memory the loaded model adds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>

#include "bench_data.hpp"
#include "integrations/local_translation/translator.hpp"

namespace {

using namespace yarno::integrations::local_translation;
namespace fs = std::filesystem;

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The written models' folder, removed when the process ends (each model is ~300 MB).
struct WrittenModels {
  fs::path root;
  std::map<std::string, fs::path> folders;
  ~WrittenModels() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// The model folder for a dtype, written once per process.
fs::path model_folder(const std::string& dtype) {
  if (const char* real = std::getenv("YARNO_CT2_MODEL_DIR"); real && *real) return real;
  static WrittenModels written;
  if (auto it = written.folders.find(dtype); it != written.folders.end()) return it->second;
  if (written.root.empty()) {
    std::string pattern = (fs::temp_directory_path() / "yarno-ct2-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    written.root = pattern;
  }
  const fs::path folder = written.root / dtype;
  const char* configured = std::getenv("YARNO_PYTHON");
  const std::string python = configured && *configured ? configured : "/usr/bin/python3";
  const fs::path script = yarno::bench::bench_data_dir().parent_path().parent_path() / "tools" / "ct2-synthetic" /
                          "ct2_synthetic.py";
  const std::string command = python + " '" + script.string() + "' write '" + folder.string() +
                              "' --encoder-layers 6 --decoder-layers 6 --d-model 512 --heads 8 --ffn 2048"
                              " --vocab 60000 --no-reference-weights --dtype " + dtype;
  if (std::system(command.c_str()) != 0) return {};
  written.folders.emplace(dtype, folder);
  return folder;
}

std::vector<std::vector<std::uint32_t>> sentences(std::size_t count, std::uint32_t vocabulary, int min_tokens,
                                                  int max_tokens, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(min_tokens, max_tokens);
  std::uniform_int_distribution<std::uint32_t> token(2, vocabulary - 2);
  std::vector<std::vector<std::uint32_t>> out(count);
  for (auto& sentence : out) {
    sentence.resize(length(random));
    for (auto& id : sentence) id = token(random);
    sentence.push_back(0);
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TranslateOpusMtSized(benchmark::State& state) {
  const std::string dtype = state.range(0) == 0 ? "float32" : "int8";
  const fs::path folder = model_folder(dtype);
  if (folder.empty()) {
    state.SkipWithError("the model could not be written (python3-numpy?)");
    return;
  }
  const double before = resident_bytes();
  const auto load_start = std::chrono::steady_clock::now();
  auto loaded = Translator::load(folder, EngineOptions{4, MatmulKind::Blas});
  const double load_seconds = seconds_since(load_start);
  if (!loaded.ok()) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  const double model_bytes = resident_bytes() - before;
  const Translator& translator = **loaded;
  const auto vocabulary = static_cast<std::uint32_t>(translator.vocabulary().size());
  const auto inputs = sentences(500, vocabulary, 15, 40, 1);
  // The end token is masked until the last step, so every output has exactly 32 tokens.
  const TranslationOptions options{4, 1024, 32, 32};

  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = 0;
    for (std::size_t first = 0; first < inputs.size(); first += 32) {
      const std::vector<std::vector<std::uint32_t>> batch(
          inputs.begin() + first, inputs.begin() + std::min(first + 32, inputs.size()));
      auto out = translator.translate_ids(batch, options);
      if (!out.ok()) {
        state.SkipWithError(out.error().c_str());
        return;
      }
      for (const auto& o : *out) tokens += o.size();
    }
  }
  state.counters["target_tokens_per_s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);

  // The same forward pass as a plain loop on one thread, on 2 sentences.
  auto plain = Translator::load(folder, EngineOptions{1, MatmulKind::Plain});
  if (plain.ok()) {
    const auto few = sentences(2, vocabulary, 15, 40, 2);
    const auto start = std::chrono::steady_clock::now();
    auto out = (*plain)->translate_ids(few, options);
    if (out.ok()) state.counters["plain_loop_tokens_per_s"] = static_cast<double>(2 * 32) / seconds_since(start);
  }

  // The service's own case: one 20-token line at beam 2 with the default options.
  const auto line = sentences(1, vocabulary, 20, 20, 3);
  const auto start = std::chrono::steady_clock::now();
  auto out = translator.translate_ids(line, TranslationOptions{});
  if (out.ok()) {
    state.counters["service_line_ms"] = 1000.0 * seconds_since(start);
    state.counters["service_line_tokens"] = static_cast<double>(out->front().size());
  }
  state.counters["load_s"] = load_seconds;
  state.counters["model_rss_mb"] = model_bytes / (1024.0 * 1024.0);
  state.counters["threads"] = translator.threads();
}
BENCHMARK(BM_TranslateOpusMtSized)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
