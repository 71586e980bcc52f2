// Cost of scheduling one rating of an own card, model build and parameter validation included
// (the store does all of it on every rating).

#include <benchmark/benchmark.h>

#include <array>

#include "domain/native_scheduling.hpp"

namespace {

using namespace yarno;
using namespace yarno::domain;

void BM_ScheduleNativeRating(benchmark::State& state) {
  const FsrsParameters parameters = [] {
    FsrsParameters p = default_fsrs_parameters();
    p.enable_fuzz = true;
    return p;
  }();
  const UtcTime now = *parse_rfc3339("2026-03-01T10:00:00Z");
  const std::array<NativeRating, 4> ratings = {NativeRating::Good, NativeRating::Again, NativeRating::Easy,
                                               NativeRating::Hard};
  std::optional<NativeMemory> memory;
  std::string phase = "new";
  std::uint32_t step = 0;
  std::uint32_t elapsed = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    auto schedule = schedule_native(memory, ratings[n % ratings.size()], elapsed, parameters, phase, step, now,
                                    "0190a5e0-0000-7000-8000-000000000000");
    benchmark::DoNotOptimize(schedule);
    if (schedule.ok()) {
      memory = schedule->memory();
      phase = schedule->phase;
      step = schedule->step_index;
    }
    elapsed = static_cast<std::uint32_t>(n % 40);
    if (++n % 64 == 0) {  // start a fresh card now and then so the states stay varied
      memory.reset();
      phase = "new";
      step = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScheduleNativeRating)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);

}  // namespace
