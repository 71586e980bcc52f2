#pragma once
// The user's FSRS settings: one record, its JSON form, its limits and its version tag.
//
// The same compact JSON text is stored in the settings row, hashed for the version tag and
// returned to the settings page, so writing must be deterministic: fixed key order, floats in
// their shortest single-precision form, no spaces.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::domain {

inline constexpr std::size_t kFsrsWeightLimit = 21;
inline constexpr std::size_t kFsrsStepLimit = 32;
inline constexpr std::uint32_t kFsrsMaximumIntervalLimit = 36500;
// 100 years of 365 days.
inline constexpr std::uint32_t kFsrsStepMinutesLimit = 52'560'000;

// Names the scheduling algorithm, this scheduler implementation and the step rules; it
// enters every parameter version tag.
inline constexpr std::string_view kFsrsAlgorithmVersion = "fsrs-6/yarno-fsrs-v1+yarno-steps-v1";
inline constexpr std::string_view kFsrsParameterVersionPrefix = "yarno-fsrs-v1-";

struct FsrsParameters {
  float request_retention = 0.9f;
  std::uint32_t maximum_interval = 36500;
  std::vector<float> weights;
  bool enable_fuzz = false;
  bool enable_short_term = true;
  std::vector<std::uint32_t> learning_steps_minutes;
  std::vector<std::uint32_t> relearning_steps_minutes;

  friend bool operator==(const FsrsParameters&, const FsrsParameters&) = default;
};

// The defaults every new database starts with.
FsrsParameters default_fsrs_parameters();

// Reads the record from an object with the seven camelCase keys (other keys skipped) or an
// array of the seven values in key order. The error is the reading message, for example
// "too many values" for a 22nd weight.
Result<FsrsParameters, std::string> read_fsrs_parameters(const Json& value);
// Parses a JSON text strictly (a key given twice is refused) and reads the record.
Result<FsrsParameters, std::string> parse_fsrs_parameters(std::string_view text);

Json fsrs_parameters_json(const FsrsParameters& parameters);
// The compact text that is stored and hashed.
std::string write_fsrs_parameters(const FsrsParameters& parameters);

// Fails with AppError::InvalidFsrsSettings at the first broken limit.
Status validate_fsrs_parameters(const FsrsParameters& parameters);

// "yarno-fsrs-v1-" and the SHA-256 (hex) of `["<algorithm tag>",<compact record>]`.
Result<std::string> fsrs_parameter_version(const FsrsParameters& parameters);

// Who schedules a card or a prompt.
enum class SchedulingOwner { NativeFsrs, Wanikani };
// "nativeFsrs" / "wanikani": the owner key of review prompts.
std::string_view scheduling_owner_json(SchedulingOwner owner);
// "native_fsrs" / "wanikani": the stored column text.
std::string_view scheduling_owner_stored(SchedulingOwner owner);
std::optional<SchedulingOwner> parse_scheduling_owner_json(std::string_view text);
std::optional<SchedulingOwner> parse_scheduling_owner_stored(std::string_view text);

}  // namespace yarno::domain
