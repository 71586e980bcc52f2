// Opening the database: a fresh file (all schema scripts in one transaction) and a file that
// is already at the current version (no script, only the open-time fix-ups).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "database/database.hpp"

namespace {

// A random_device number in the folder name keeps separate runs apart, though it does not
// guarantee a unique name.
std::filesystem::path bench_folder() {
  std::random_device random;
  auto folder = std::filesystem::temp_directory_path() / ("yarno-open-bench-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

void remove_database(const std::filesystem::path& path) {
  // Removes the main file and its WAL and shared-memory side files. std::filesystem::remove on a
  // missing file just returns false, so this also works before the first open.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

void BM_OpenFreshFile(benchmark::State& state) {
  const auto folder = bench_folder();
  const auto path = folder / "yarno.sqlite3";
  for (auto _ : state) {
    state.PauseTiming();
    // The delete runs untimed so that each timed open starts from no file and runs every schema
    // script.
    remove_database(path);
    state.ResumeTiming();
    auto database = yarno::database::Database::open(path);
    if (!database.ok()) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(database);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenFreshFile)->Unit(benchmark::kMillisecond);

void BM_OpenCurrentFile(benchmark::State& state) {
  const auto folder = bench_folder();
  const auto path = folder / "yarno.sqlite3";
  // One untimed open creates the file at the current version, so each timed open finds nothing to
  // upgrade.
  if (!yarno::database::Database::open(path).ok()) state.SkipWithError("could not create the file");
  for (auto _ : state) {
    auto database = yarno::database::Database::open(path);
    if (!database.ok()) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(database);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenCurrentFile)->Unit(benchmark::kMillisecond);

}  // namespace
