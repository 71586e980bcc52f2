// Installing the translation model from a 95 MiB archive (just under the 96 MiB limit) served
// by the fake model hub on 127.0.0.1: download with SHA-256 and fdatasync, the checked unpack
// and the swap. The hub runs in a child process so that its copies of the archive do not count
// in this process's memory; `peak_rss_growth_bytes` is the install's own (target under 16 MiB),
// `bytes_per_second` its throughput (target at least 100 MB/s).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "core/sha256.hpp"
#include "integrations/local_translation/model_install.hpp"
#include "support/fake_https_server.hpp"
#include "support/release_fixture.hpp"

namespace {

using namespace yarno;
namespace lt = yarno::integrations::local_translation;

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  }
  return 0;
}

std::string model_archive() {
  // Model weights compress poorly; random bytes stand in for them.
  std::string weights(95u << 20, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= weights.size(); i += 8) {
    std::uint64_t word = random();
    std::memcpy(weights.data() + i, &word, 8);
  }
  std::vector<testing::ArchiveEntry> entries;
  for (const char* name : {"config.json", "shared_vocabulary.json", "source.spm", "target.spm"})
    entries.push_back({std::string("opus-mt-ja-en-ct2/") + name, testing::ArchiveEntry::File, name});
  entries.push_back({"opus-mt-ja-en-ct2/model.bin", testing::ArchiveEntry::File, std::move(weights)});
  return testing::make_tar_gz(entries);
}

// The hub in a child process; its port and CA file come back through a pipe.
struct ChildHub {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string ca_file;

  explicit ChildHub(const std::string& archive) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      testing::FakeHttpsServer server({"hub.example.test"});
      server.on("GET", "/model.tar.gz", [&](const testing::FakeRequest&) {
        return testing::FakeResponse{200, {}, "application/gzip", archive};
      });
      std::string line = std::to_string(server.port()) + "\n" + server.ca_file().string() + "\n";
      if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(1);
      ::close(fds[1]);
      while (true) ::pause();
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    auto newline = text.find('\n');
    if (newline == std::string::npos) return;
    port = static_cast<std::uint16_t>(std::stoul(text.substr(0, newline)));
    ca_file = text.substr(newline + 1, text.find('\n', newline + 1) - newline - 1);
  }
  ~ChildHub() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

void BM_InstallTranslationModelFromLoopbackHub(benchmark::State& state) {
  const std::string archive = model_archive();
  ChildHub hub(archive);
  if (hub.port == 0) {
    state.SkipWithError("the hub did not start");
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "yarno-bench-XXXXXX").string();
  std::filesystem::path root = ::mkdtemp(pattern.data());
  std::filesystem::path model = root / "translation-models" / "ja-en";
  lt::ModelInstallOptions options;
  options.source = {"https://hub.example.test/model.tar.gz", sha256_hex(archive), "hub.example.test", "", ""};
  options.extra_ca_file = hub.ca_file;
  options.local_routes = {{"hub.example.test", 443, hub.port}};
  std::uint64_t peak_growth_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(model);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::uint64_t before = status_kib("VmRSS:");
    state.ResumeTiming();
    if (!lt::install_model(model, options).ok()) {
      state.SkipWithError("install failed");
      break;
    }
    peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:")));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
  state.counters["archive_bytes"] = static_cast<double>(archive.size());
  state.counters["peak_rss_growth_bytes"] = static_cast<double>(peak_growth_kib * 1024);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_InstallTranslationModelFromLoopbackHub)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
