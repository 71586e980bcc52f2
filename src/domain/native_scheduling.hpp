#pragma once
// Scheduling of the user's own cards: FSRS memory states around short-term steps counted in
// minutes, whole-day intervals and a fuzz seeded by the review attempt, so that one rating
// always gives the same schedule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "domain/fsrs_parameters.hpp"

namespace yarno::domain {

// The FSRS memory of one card as stored: note the one snake-case key, `interval_days`.
struct NativeMemory {
  float stability = 0;
  float difficulty = 0;
  std::uint32_t interval_days = 0;  // the whole-day interval of the last rating, before fuzz

  friend bool operator==(const NativeMemory&, const NativeMemory&) = default;
};

Result<NativeMemory, std::string> read_native_memory(const Json& value);
Result<NativeMemory, std::string> parse_native_memory(std::string_view text);
Json native_memory_json(const NativeMemory& memory);
std::string write_native_memory(const NativeMemory& memory);

// The four FSRS grades in their order.
enum class NativeRating : std::uint8_t { Again = 0, Hard = 1, Good = 2, Easy = 3 };
std::string_view native_rating_text(NativeRating rating);
std::optional<NativeRating> parse_native_rating(std::string_view text);

inline constexpr std::string_view kPhaseNew = "new";
inline constexpr std::string_view kPhaseLearning = "learning";
inline constexpr std::string_view kPhaseReview = "review";
inline constexpr std::string_view kPhaseRelearning = "relearning";

struct NativeSchedule {
  std::string phase;         // "learning", "relearning" or "review"
  UtcTime due;
  float stability = 0;
  float difficulty = 0;
  std::uint32_t interval_days = 0;  // g, never fuzzed, also after a short-term step
  std::uint32_t step_index = 0;

  // The memory to store after this rating.
  NativeMemory memory() const { return {stability, difficulty, interval_days}; }
};

// One rating of a card. `memory` is empty for a card never rated; `phase` and `step_index`
// are the stored values; `seed` (the review attempt id) drives the fuzz. Pure: no clock, no
// randomness, no storage.
// Errors: invalid parameters -> InvalidFsrsSettings; the model cannot compute a finite
// outcome -> InvalidImport; an unknown stored phase -> UnsupportedDatabaseVersion.
Result<NativeSchedule> schedule_native(std::optional<NativeMemory> memory, NativeRating rating,
                                       std::uint32_t elapsed_days, const FsrsParameters& parameters,
                                       std::string_view phase, std::uint32_t step_index, UtcTime now,
                                       std::string_view seed);

// The whole-day interval of a real one: nearest whole number (halves away from zero), at
// least 1, saturated to 32 bits, at most `maximum_interval`.
std::uint32_t whole_day_interval(double proposed, std::uint32_t maximum_interval);

// Days for a graduation of interval g, spread to g±max(1, g/20) when fuzz applies (g >= 3).
// The offset is the wrapped byte sum of the seed modulo the width of the window.
std::uint32_t fuzzed_days(std::uint32_t g, std::uint32_t maximum_interval, std::string_view seed);

// The canonical form of a typed answer: trimmed, fully lower-cased, runs of white space
// turned into one space.
std::string normalize_answer(std::string_view text);

}  // namespace yarno::domain
