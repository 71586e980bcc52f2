/*
 * Reads, writes, checks and tags the FSRS settings record. Reading goes through a strict parse, a
 * record reader indexed by the Field enum, and one reader per field. List lengths are capped while
 * reading, but ranges, the exact weight count and the step order are left to
 * validate_fsrs_parameters, which also asks fsrs::Model::build to accept the weights. Writing
 * builds the object with its keys in a fixed order. The version tag hashes that object behind the
 * algorithm tag, and it is only computed for a record that validates.
 */
#include "domain/fsrs_parameters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/sha256.hpp"
#include "domain/bounded_vec.hpp"
#include "domain/fsrs_model.hpp"

namespace yarno::domain {
namespace {

// These values index field_names, so their order must match the order of that list.
enum Field {
  kRequestRetention,
  kMaximumInterval,
  kWeights,
  kEnableFuzz,
  kEnableShortTerm,
  kLearningSteps,
  kRelearningSteps,
};

// The key list is built once, on first use; fsrs_parameters_json writes the same keys separately,
// so a rename must touch both.
const std::vector<std::string>& field_names() {
  static const std::vector<std::string> names = {
      "requestRetention", "maximumInterval",      "weights",
      "enableFuzz",       "enableShortTerm",      "learningStepsMinutes",
      "relearningStepsMinutes",
  };
  return names;
}

// Any JSON number, narrowed to single precision: a value beyond the float range becomes
// infinite here and is refused by validation, not by reading.
Result<float, std::string> any_number_as_f32(const Json& value) {
  if (!value.is_number()) return fail(std::string("invalid type: expected a number"));
  const double wide = value.get<double>();
  // Narrowing a double outside the float range is undefined, so such a value is mapped to a signed
  // infinity instead: 1e39 becomes +inf and -1e39 becomes -inf, which validation then refuses.
  if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max()))
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(wide > 0 ? 1 : -1));
  return static_cast<float>(wide);
}

Result<std::vector<float>, std::string> read_weights(const Json& value) {
  // Fewer than 21 weights read without error; the exact count is checked in validation.
  return bounded_vec::read<float>(value, kFsrsWeightLimit, any_number_as_f32);
}

Result<std::vector<std::uint32_t>, std::string> read_steps(const Json& value) {
  return bounded_vec::read<std::uint32_t>(value, kFsrsStepLimit, json::as_u32);
}

bool valid_steps(const std::vector<std::uint32_t>& steps) {
  // The reader already caps the length, but a record passed straight to validation has not gone
  // through the reader.
  if (steps.size() > kFsrsStepLimit) return false;
  std::uint32_t previous = 0;
  for (std::uint32_t step : steps) {
    // Starting `previous` at 0 makes the first step at least 1 and each later step strictly
    // larger: [1, 10] passes, [10, 10] and [0] fail, and an empty list passes.
    if (step <= previous || step > kFsrsStepMinutesLimit) return false;
    previous = step;
  }
  return true;
}

Json steps_json(const std::vector<std::uint32_t>& steps) {
  Json list = Json::array();
  for (std::uint32_t step : steps) list.push_back(step);
  return list;
}

}  // namespace

// Retention, maximum interval, fuzz and short-term keep the struct's initial values.
FsrsParameters default_fsrs_parameters() {
  FsrsParameters parameters;
  parameters.weights.assign(fsrs::kDefaultWeights.begin(), fsrs::kDefaultWeights.end());
  parameters.learning_steps_minutes = {1, 10};
  parameters.relearning_steps_minutes = {10};
  return parameters;
}

Result<FsrsParameters, std::string> read_fsrs_parameters(const Json& value) {
  // Each field is read by its Field index into the key list.
  YARNO_TRY_ASSIGN(auto record, json::RecordReader::open(value, field_names()));
  FsrsParameters parameters;
  YARNO_TRY_ASSIGN(parameters.request_retention, record.required<float>(kRequestRetention, any_number_as_f32));
  YARNO_TRY_ASSIGN(parameters.maximum_interval, record.u32(kMaximumInterval));
  YARNO_TRY_ASSIGN(parameters.weights, record.required<std::vector<float>>(kWeights, read_weights));
  YARNO_TRY_ASSIGN(parameters.enable_fuzz, record.boolean(kEnableFuzz));
  YARNO_TRY_ASSIGN(parameters.enable_short_term, record.boolean(kEnableShortTerm));
  YARNO_TRY_ASSIGN(parameters.learning_steps_minutes,
                   record.required<std::vector<std::uint32_t>>(kLearningSteps, read_steps));
  YARNO_TRY_ASSIGN(parameters.relearning_steps_minutes,
                   record.required<std::vector<std::uint32_t>>(kRelearningSteps, read_steps));
  return parameters;
}

Result<FsrsParameters, std::string> parse_fsrs_parameters(std::string_view text) {
  // Only parsing and reading happen here; range checks are left to validate_fsrs_parameters.
  YARNO_TRY_ASSIGN(auto value, json::parse_strict(text));
  return read_fsrs_parameters(value);
}

Json fsrs_parameters_json(const FsrsParameters& parameters) {
  Json weights = Json::array();
  // Each float goes through json::f32, which gives the shortest single-precision form that the
  // stored and hashed text relies on.
  for (float weight : parameters.weights) weights.push_back(json::f32(weight));
  Json out = Json::object();
  out["requestRetention"] = json::f32(parameters.request_retention);
  out["maximumInterval"] = parameters.maximum_interval;
  out["weights"] = std::move(weights);
  out["enableFuzz"] = parameters.enable_fuzz;
  out["enableShortTerm"] = parameters.enable_short_term;
  out["learningStepsMinutes"] = steps_json(parameters.learning_steps_minutes);
  out["relearningStepsMinutes"] = steps_json(parameters.relearning_steps_minutes);
  return out;
}

std::string write_fsrs_parameters(const FsrsParameters& parameters) {
  return json::write(fsrs_parameters_json(parameters));
}

Status validate_fsrs_parameters(const FsrsParameters& p) {
  // Retention must lie in (0, 1], so 0 fails and 1.0 passes; the maximum interval must be 1 to
  // 36500.
  const bool valid = std::isfinite(p.request_retention) && p.request_retention > 0.0f &&
                     p.request_retention <= 1.0f && p.maximum_interval >= 1 &&
                     p.maximum_interval <= kFsrsMaximumIntervalLimit &&
                     p.weights.size() == kFsrsWeightLimit &&
                     std::all_of(p.weights.begin(), p.weights.end(), [](float w) { return std::isfinite(w); }) &&
                     valid_steps(p.learning_steps_minutes) && valid_steps(p.relearning_steps_minutes) &&
                     fsrs::Model::build(p.weights).has_value();
  if (!valid) return AppError::InvalidFsrsSettings;
  return {};
}

Result<std::string> fsrs_parameter_version(const FsrsParameters& parameters) {
  // A record that fails validation gets no tag at all.
  YARNO_TRY(validate_fsrs_parameters(parameters));
  // A change to the algorithm tag or to any field changes the hash; the tag is the prefix followed
  // by the hex digest.
  Json tagged = Json::array({std::string(kFsrsAlgorithmVersion), fsrs_parameters_json(parameters)});
  return std::string(kFsrsParameterVersionPrefix) + sha256_hex(json::write(tagged));
}

std::string_view scheduling_owner_json(SchedulingOwner owner) {
  // Any owner other than NativeFsrs is written as wanikani.
  return owner == SchedulingOwner::NativeFsrs ? "nativeFsrs" : "wanikani";
}

std::string_view scheduling_owner_stored(SchedulingOwner owner) {
  return owner == SchedulingOwner::NativeFsrs ? "native_fsrs" : "wanikani";
}

// Matching is exact and case-sensitive: this parser refuses the stored spelling "native_fsrs", and
// the stored parser refuses "nativeFsrs".
std::optional<SchedulingOwner> parse_scheduling_owner_json(std::string_view text) {
  if (text == "nativeFsrs") return SchedulingOwner::NativeFsrs;
  if (text == "wanikani") return SchedulingOwner::Wanikani;
  return std::nullopt;
}

std::optional<SchedulingOwner> parse_scheduling_owner_stored(std::string_view text) {
  if (text == "native_fsrs") return SchedulingOwner::NativeFsrs;
  if (text == "wanikani") return SchedulingOwner::Wanikani;
  return std::nullopt;
}

}  // namespace yarno::domain
