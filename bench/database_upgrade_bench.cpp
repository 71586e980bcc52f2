// Upgrading a well-used version-1 file (10,000 cards, 10,000 review events and 5,000 pieces
// of watching time, which version 1 kept as browser-extension observations) to the current
// schema in one open.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "database/database.hpp"
#include "database/migrations.hpp"

namespace {

// Three recursive counters add 10,000 cards, 10,000 reviews (review i points at card i) and 5,000
// observations in one transaction. Observations alternate between two sites by parity and start an
// hour apart from Unix time 1700000000. Each lasts 600 seconds and is created one second after it
// ends.
constexpr const char* kVersionOneData = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO native_cards(uid, prompt, reading, answer, fsrs_state_json, due_at, last_review_at, created_at)
SELECT 'card-' || i, 'prompt ' || i, 'reading ' || i, 'answer ' || i, '{"stability":1.5}',
  '2026-01-01T00:00:00Z', '2025-12-31T00:00:00Z', '2025-01-01T00:00:00Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO native_review_events(uid, card_uid, attempt_uid, rating, reviewed_at, before_json, after_json)
SELECT 'review-' || i, 'card-' || i, 'attempt-' || i, 'good', '2025-12-31T00:00:00Z', '{}', '{"stability":1.5}' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO extension_observations(uid, site, started_at, ended_at, active_seconds, created_at)
SELECT 'observation-' || i, CASE i % 2 WHEN 0 THEN 'https://www.youtube.com' ELSE 'https://www.netflix.com' END,
  strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 3600, 'unixepoch'),
  strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 3600 + 600, 'unixepoch'),
  600, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 3600 + 601, 'unixepoch') FROM n;
COMMIT;
)sql";

void BM_UpgradeVersionOneFile(benchmark::State& state) {
  std::random_device random;
  const auto folder = std::filesystem::temp_directory_path() / ("yarno-upgrade-bench-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  const auto fixture = folder / "version-1.sqlite3";
  const auto path = folder / "yarno.sqlite3";
  {
    // The fixture gets the version-1 schema from the migration scripts and then the rows through a
    // bare connection. It is only ever copied, so no open upgrades it.
    auto connection = yarno::database::Connection::open(fixture);
    if (!connection.ok() || !yarno::database::run_migration_scripts(**connection, 1, 1).ok() ||
        !(*connection)->exec(kVersionOneData).ok()) {
      state.SkipWithError("could not build the version-1 file");
      // Returning here leaves no iteration timed.
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Deletes the side files the previous iteration's upgrade left, so the fresh copy is opened
    // without another run's WAL beside it.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    // overwrite_existing is needed because the previous iteration left the upgraded file at this
    // path.
    std::filesystem::copy_file(fixture, path, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    auto database = yarno::database::Database::open(path);
    if (!database.ok()) state.SkipWithError("upgrade failed");
    benchmark::DoNotOptimize(database);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UpgradeVersionOneFile)->Unit(benchmark::kMillisecond);

}  // namespace
