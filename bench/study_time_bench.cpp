// Study time in a database file: one recording beside 5,000 stored segments (target under
// 1 ms), and applying a sync answer of 100 acknowledgements and 500 changes (target under
// 100 ms).
//   build/bench/yarno_bench --benchmark_filter=StudyTime

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>

#include "core/uuid.hpp"
#include "database/database.hpp"
#include "database/study_time.hpp"
#include "database/study_time_sync.hpp"

namespace {

using namespace yarno;
namespace fs = std::filesystem;

// Fixed base instant that every segment, recording and change time below is offset from, so runs
// are repeatable.
const UtcTime kStart = UtcTime(std::chrono::seconds(1'760'000'000));

struct File {
  fs::path folder = fs::temp_directory_path() / ("yarno-study-time-bench-" + new_uid_v4());
  std::shared_ptr<database::Database> database;
  File() {
    fs::create_directories(folder);
    // The account is selected right after opening, ahead of every recording and sync call made on
    // this database.
    database = database::Database::open(folder / "yarno.sqlite3").value();
    (void)database::select_study_time_account(*database, 42);
  }
  ~File() {
    // Releasing the database first closes its file before the folder goes; the error_code overload
    // keeps a failed removal from throwing out of the destructor.
    database.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void BM_StudyTimeRecordingBesideFiveThousandSegments(benchmark::State& state) {
  File file;
  // Segments start one minute apart, so the last begins at kStart plus 4,999 minutes and every
  // timed recording comes after them.
  for (int i = 0; i < 5'000; ++i) {
    (void)database::record_new_immersion_time_segment(*file.database, kStart + std::chrono::minutes(i));
  }
  auto now = kStart + std::chrono::minutes(5'000);
  for (auto _ : state) {
    // Each call moves 15 seconds later, so the first timed recording is at kStart plus 5,000
    // minutes and 15 seconds.
    now += std::chrono::seconds(15);
    auto status = database::record_immersion_time(*file.database, now);
    if (!status.ok()) state.SkipWithError("recording failed");
  }
}

void BM_StudyTimeApplyHundredAcknowledgementsAndFiveHundredChanges(benchmark::State& state) {
  // Held in an optional so each iteration can destroy and rebuild the file inside the paused span;
  // the last one goes when the function returns.
  std::optional<File> file;
  for (auto _ : state) {
    state.PauseTiming();
    file.reset();  // the previous run's file goes while the clock is stopped
    file.emplace();
    for (int i = 0; i < 100; ++i) {
      (void)database::record_new_immersion_time_segment(*file->database, kStart + std::chrono::minutes(i));
    }
    auto pending = database::pending_study_time_sync(*file->database).value();
    std::vector<database::StudyTimeAcknowledgement> acknowledgements;
    // Cursor numbers the remote rows: acknowledgements take 1 to 100, changes 101 to 600, and the
    // final 600 is passed to the apply call.
    std::int64_t cursor = 0;
    for (const auto& operation : pending.operations) {
      const auto& s = operation.segment;
      acknowledgements.emplace_back(operation.operation_id,
                                    database::RemoteStudyTimeSegment{s.uid, "ja", s.activity, s.started_at,
                                                                     s.last_active_at, std::nullopt, 1, ++cursor});
    }
    std::vector<database::RemoteStudyTimeSegment> changes;
    for (int i = 0; i < 500; ++i) {
      // Changes begin 200 hours after kStart, well past the 100 recorded minutes; each lasts 30
      // seconds and the activity alternates with the parity of i.
      auto start = kStart + std::chrono::hours(200) + std::chrono::minutes(i);
      changes.push_back({new_uid_v7(), "ja", i % 2 ? "wanikani" : "immersion", format_rfc3339(start),
                         format_rfc3339(start + std::chrono::seconds(30)), std::nullopt, 1, ++cursor});
    }
    state.ResumeTiming();
    auto status = database::apply_study_time_sync(*file->database, acknowledgements, changes, cursor, kStart);
    if (!status.ok()) state.SkipWithError("apply failed");
  }
}

}  // namespace

BENCHMARK(BM_StudyTimeRecordingBesideFiveThousandSegments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StudyTimeApplyHundredAcknowledgementsAndFiveHundredChanges)->Unit(benchmark::kMillisecond)->Iterations(10);
