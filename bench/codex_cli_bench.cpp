// The Codex CLI runner's own cost over the fake `codex` it starts, and one word explanation
// end to end (status, version, preflight and analysis runs) with an instant fake.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "bench_data.hpp"
#include "integrations/codex_cli/service.hpp"

namespace {

using namespace yarno::integrations::codex_cli;

// A throw-away bin folder with the fake and a HOME holding a private credential file.
struct FakeInstall {
  FakeInstall() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarno-bench-codex-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "home/.codex");
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::copy_file(yarno::bench::bench_data_dir() / "../../tests/data/codex_cli/fake_codex.py",
                               root / "bin/codex");
    ::chmod((root / "bin/codex").c_str(), 0755);
    { std::ofstream(root / "home/.codex/auth.json") << "{}"; }
    ::chmod((root / "home/.codex/auth.json").c_str(), 0600);
  }
  ~FakeInstall() { std::filesystem::remove_all(root); }
  ServiceOptions options() const {
    ServiceOptions options;
    std::string path = (root / "bin").string() + ":/usr/bin:/bin";
    std::string home = (root / "home").string();
    options.environment = [path, home](std::string_view name) -> std::optional<std::string> {
      if (name == "PATH") return path;
      if (name == "HOME") return home;
      return std::nullopt;
    };
    options.temp_root = root / "tmp";
    return options;
  }
  std::filesystem::path root;
};

// One "--version" run through the runner beside the same process started and reaped by a
// bare fork/exec; `overhead_ms` is the difference (target under 30 ms with the 20 ms poll).
void BM_RunnerOverheadOverTheFake(benchmark::State& state) {
  FakeInstall fake;
  OpenAiCliService service(fake.options());
  const auto executable = fake.root / "bin/codex";
  double runner_total = 0, bare_total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ProcessRequest request;
    request.arguments = {"--version"};
    auto output = service.run_process_with_environment(executable, request);
    if (!output.ok()) state.SkipWithError("the fake did not run");
    auto middle = std::chrono::steady_clock::now();
    std::string command = executable.string() + " --version > /dev/null";
    if (std::system(command.c_str()) != 0) state.SkipWithError("the bare run failed");
    auto end = std::chrono::steady_clock::now();
    runner_total += std::chrono::duration<double, std::milli>(middle - start).count();
    bare_total += std::chrono::duration<double, std::milli>(end - middle).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["runner_ms"] = runner_total / n;
  state.counters["bare_ms"] = bare_total / n;
  state.counters["overhead_ms"] = (runner_total - bare_total) / n;
}
BENCHMARK(BM_RunnerOverheadOverTheFake)->Unit(benchmark::kMillisecond)->Iterations(20);

// One explanation: four child runs in a fresh workspace; target under 500 ms.
void BM_ExplainWordEndToEndWithInstantFake(benchmark::State& state) {
  FakeInstall fake;
  OpenAiCliService service(fake.options());
  const std::string id = "0190f5a0-0000-7000-8000-0000000000c1";
  for (auto _ : state) {
    if (!service.reserve_explanation(id, "main").ok()) state.SkipWithError("reserve failed");
    auto explained = service.explain_word(id, "食べる", 3, ExplanationLanguage::English);
    service.finish_explanation(id);
    if (!explained.ok()) state.SkipWithError("the explanation failed");
    std::filesystem::remove(fake.root / "bin/log.jsonl");
  }
}
BENCHMARK(BM_ExplainWordEndToEndWithInstantFake)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
