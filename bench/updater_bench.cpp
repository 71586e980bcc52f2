// Installing an update the size of the stripped app (34 MB): download from the fake update
// host on 127.0.0.1 while hashing, minisign verification, safe extraction and the swap.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <cstring>
#include <random>

#include "support/fake_https_server.hpp"
#include "support/release_fixture.hpp"
#include "updater/updater.hpp"

namespace {

using namespace yarno;

void BM_InstallThirtyFourMegabyteRelease(benchmark::State& state) {
  // A program's bytes compress poorly; random bytes stand in for them.
  std::string program(34u << 20, '\0');
  // A fixed seed makes every run build the same 34 MiB, and so the same archive and signature.
  std::mt19937_64 random(44);
  // 34 << 20 is a multiple of 8, so whole 8-byte words fill every byte of the program.
  for (std::size_t i = 0; i + 8 <= program.size(); i += 8) {
    std::uint64_t word = random();
    std::memcpy(program.data() + i, &word, 8);
  }
  std::string archive = testing::good_release(program);
  testing::TestSigner signer = testing::TestSigner::generate();
  // The signature over the archive carries the given trusted comment and is base64-encoded before
  // it goes into the release.
  std::string signature = testing::base64(signer.signature_file(archive, "yarno 0.2.0 linux x86_64"));
  testing::FakeHttpsServer server({"releases.example.test"});
  server.on("GET", "/yarno.tar.gz", [&](const testing::FakeRequest&) {
    return testing::FakeResponse{200, {}, "application/octet-stream", archive};
  });
  std::string pattern = (std::filesystem::temp_directory_path() / "yarno-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the pattern buffer in place and creates the folder, whose path
  // becomes the bundle's parent.
  std::filesystem::path root = ::mkdtemp(pattern.data());
  updater::UpdaterConfig config;
  config.endpoint = server.url("/none");
  config.public_key = signer.public_key_file_base64();
  config.arch = "x86_64";
  config.current_version = "0.1.0";
  config.bundle = root / "Yarno.app";
  // The client trusts the fake server's certificate authority and sends its host name to the local
  // server.
  config.test_ca_file = server.client_options().extra_ca_file;
  config.test_routes = server.client_options().local_routes;
  auto updater = updater::make_updater(config);
  if (!updater.ok()) {
    state.SkipWithError(updater.error().c_str());
    return;
  }
  updater::Release release{"0.2.0", std::nullopt, std::nullopt, server.url("/yarno.tar.gz"), signature};
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed: each install starts from a fresh old bundle holding a one-word binary, since the
    // previous run replaced it.
    std::filesystem::remove_all(config.bundle);
    std::filesystem::create_directories(config.bundle / "bin");
    std::ofstream(config.bundle / "bin" / "yarno") << "old";
    state.ResumeTiming();
    auto staged = (*updater)->download(release, {});
    // Install runs only when the download succeeded.
    if (!staged.ok() || !(*updater)->install(**staged).ok()) {
      state.SkipWithError("install failed");
      break;
    }
    // The staged download is dropped before the next run.
    staged->reset();
  }
  state.counters["archive_bytes"] = static_cast<double>(archive.size());
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_InstallThirtyFourMegabyteRelease)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
