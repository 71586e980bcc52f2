/*
 * Schedules the user's own cards and converts their stored forms. It reads and writes a card's
 * FSRS memory as a JSON record with three fields, and maps each rating to and from its lower-case
 * text. schedule_native validates the parameters, builds the FSRS model and takes the outcome for
 * the chosen rating. Then step_rule decides from the stored phase whether the card stays on a
 * minute-based step or graduates to a whole-day interval. whole_day_interval and fuzzed_days turn
 * the model's real-valued interval into that day count, and normalize_answer canonicalizes typed
 * answers for comparison.
 */
#include "domain/native_scheduling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/text.hpp"
#include "domain/fsrs_model.hpp"

namespace yarno::domain {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::array<std::string_view, 4> kRatingTexts = {"again", "hard", "good", "easy"};

// The record reader's field indices 0, 1 and 2 in read_native_memory refer to these names in this
// order.
const std::vector<std::string>& memory_fields() {
  static const std::vector<std::string> names = {"stability", "difficulty", "interval_days"};
  return names;
}

// Which step list applies to a rating, and which phase the card is in while it steps through that
// list.
struct StepRule {
  const std::vector<std::uint32_t>* steps;  // null: no steps
  std::string_view phase;                  // the phase while stepping
};

// New and learning cards use the learning steps. Relearning cards use the relearning steps. A
// review card uses the relearning steps only on Again, and graduates straight to days otherwise.
// Any other stored phase gives nullopt, which the caller reports as an error.
std::optional<StepRule> step_rule(std::string_view phase, NativeRating rating, const FsrsParameters& p) {
  if (phase == kPhaseNew || phase == kPhaseLearning) return StepRule{&p.learning_steps_minutes, kPhaseLearning};
  if (phase == kPhaseRelearning) return StepRule{&p.relearning_steps_minutes, kPhaseRelearning};
  if (phase == kPhaseReview) {
    if (rating == NativeRating::Again) return StepRule{&p.relearning_steps_minutes, kPhaseRelearning};
    return StepRule{nullptr, {}};
  }
  return std::nullopt;
}

}  // namespace

Result<NativeMemory, std::string> read_native_memory(const Json& value) {
  YARNO_TRY_ASSIGN(auto record, json::RecordReader::open(value, memory_fields()));
  NativeMemory memory;
  YARNO_TRY_ASSIGN(memory.stability, record.f32(0));
  YARNO_TRY_ASSIGN(memory.difficulty, record.f32(1));
  YARNO_TRY_ASSIGN(memory.interval_days, record.u32(2));
  return memory;
}

Result<NativeMemory, std::string> parse_native_memory(std::string_view text) {
  YARNO_TRY_ASSIGN(auto value, json::parse_strict(text));
  return read_native_memory(value);
}

// Writes the same three keys that read_native_memory expects, so a written memory reads back
// through parse_native_memory.
Json native_memory_json(const NativeMemory& memory) {
  Json out = Json::object();
  out["stability"] = json::f32(memory.stability);
  out["difficulty"] = json::f32(memory.difficulty);
  out["interval_days"] = memory.interval_days;
  return out;
}

std::string write_native_memory(const NativeMemory& memory) { return json::write(native_memory_json(memory)); }

std::string_view native_rating_text(NativeRating rating) {
  // An out-of-range enum value is clamped to the last text, "easy", instead of indexing past the
  // array.
  return kRatingTexts[std::min<std::size_t>(static_cast<std::size_t>(rating), kRatingTexts.size() - 1)];
}

std::optional<NativeRating> parse_native_rating(std::string_view text) {
  // The index doubles as the enum value, because kRatingTexts follows the order Again=0 … Easy=3.
  for (std::size_t i = 0; i < kRatingTexts.size(); ++i)
    if (text == kRatingTexts[i]) return static_cast<NativeRating>(i);
  return std::nullopt;
}

std::uint32_t whole_day_interval(double proposed, std::uint32_t maximum_interval) {
  // Example: 2.5 rounds to 3. 0.3 rounds to 0 and is raised to 1. Anything at or above 2^32−1
  // saturates before the maximum_interval cap.
  double rounded = std::round(proposed);
  if (!(rounded >= 1.0)) rounded = 1.0;  // also a NaN, which the model never hands out
  std::uint32_t days = rounded >= static_cast<double>(kU32Max) ? kU32Max : static_cast<std::uint32_t>(rounded);
  return std::min(days, maximum_interval);
}

std::uint32_t fuzzed_days(std::uint32_t g, std::uint32_t maximum_interval, std::string_view seed) {
  // Intervals under 3 days are returned unfuzzed.
  if (g < 3) return g;
  // For g=40: r=2 and the window is 2r+1=5 wide. An offset of 0…4 gives 38…42 days. For g=3, r=1,
  // which gives 2…4 days.
  const std::uint32_t r = std::max<std::uint32_t>(1, g / 20);
  std::uint32_t sum = 0;
  for (unsigned char byte : seed) sum += byte;  // wraps around by design
  const std::uint32_t offset = sum % (2 * r + 1);
  const std::uint32_t raised = g > kU32Max - offset ? kU32Max : g + offset;
  // The window is centered by adding the offset first and subtracting r afterwards, so unsigned
  // arithmetic never goes below zero. The clamp then keeps the result between 1 and
  // maximum_interval.
  const std::uint32_t days = raised > r ? raised - r : 0;
  return std::clamp<std::uint32_t>(days, 1, maximum_interval);
}

Result<NativeSchedule> schedule_native(std::optional<NativeMemory> memory, NativeRating rating,
                                       std::uint32_t elapsed_days, const FsrsParameters& parameters,
                                       std::string_view phase, std::uint32_t step_index, UtcTime now,
                                       std::string_view seed) {
  YARNO_TRY(validate_fsrs_parameters(parameters));
  // The parameters are validated first, so a failing build here means the weights were rejected by
  // the model itself.
  auto model = fsrs::Model::build(parameters.weights);
  if (!model) return AppError::InvalidFsrsSettings;

  std::optional<fsrs::MemoryState> state;
  if (memory) state = fsrs::MemoryState{memory->stability, memory->difficulty};
  auto next = model->next_states(state, parameters.request_retention, elapsed_days);
  if (!next) return AppError::InvalidImport;
  const fsrs::ItemState& outcome = next->for_rating(static_cast<std::uint8_t>(rating));
  // The day interval is computed even when a step applies, so interval_days always carries g.
  const std::uint32_t g = whole_day_interval(outcome.interval, parameters.maximum_interval);

  auto rule = step_rule(phase, rating, parameters);
  if (!rule) return AppError::UnsupportedDatabaseVersion;

  NativeSchedule schedule;
  schedule.stability = outcome.memory.stability;
  schedule.difficulty = outcome.memory.difficulty;
  schedule.interval_days = g;

  // Again restarts the step list at 0. Otherwise the stored index picks the next step. Example:
  // learning steps {1,10} at index 1 rated Good give due now+10 min and index 2. The next Good
  // finds 2 ≥ size and graduates.
  const std::uint32_t i = rating == NativeRating::Again ? 0 : step_index;
  // Easy, disabled short-term scheduling, a missing list (review rated above Again) or an
  // exhausted list all fall through to graduation.
  if (rule->steps && i < rule->steps->size() && rating != NativeRating::Easy && parameters.enable_short_term) {
    schedule.due = now + std::chrono::minutes((*rule->steps)[i]);
    schedule.phase = std::string(rule->phase);
    schedule.step_index = i + 1;
    return schedule;
  }

  // Only the due date is fuzzed. interval_days keeps the unfuzzed g.
  const std::uint32_t days = parameters.enable_fuzz ? fuzzed_days(g, parameters.maximum_interval, seed) : g;
  schedule.due = now + std::chrono::days(days);
  schedule.phase = std::string(kPhaseReview);
  schedule.step_index = 0;
  return schedule;
}

std::string normalize_answer(std::string_view text) {
  const std::string lower = text::to_lower(text);
  // A string that is not valid UTF-8 yields an empty answer.
  const auto scalars = text::decode_utf8(lower).value_or(std::u32string{});
  std::string out;
  bool pending_space = false;
  for (char32_t c : scalars) {
    if (text::is_white_space(c)) {
      // Whitespace is only remembered after some output exists, and emitted only before the next
      // character. Example: "  Ab  C " becomes "ab c".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    text::append_utf8(out, c);
  }
  return out;
}

}  // namespace yarno::domain
