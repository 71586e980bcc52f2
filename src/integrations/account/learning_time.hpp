#pragma once
// Checks of a learning-time observation before anything is stored. Pure.

#include <span>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "domain/learning_time_observation.hpp"

namespace yarno::integrations::account {

// The command argument: an object with the keys version, site, startedAt, endedAt and
// activeSeconds (other keys ignored), or an array of the five values in that order. A wrong
// type or a number out of range is refused with a short reason.
Result<domain::LearningTimeObservation, std::string> read_learning_time_observation(const Json& value);

// Success, or "invalid import": a site that is exactly the origin text of one of
// `allowed_sites` (https, lower-case host, no port, path, query, fragment or user, at most 128
// bytes), RFC 3339 times, version 1, and an active time equal to the span in whole seconds
// (1 to 21,600).
Status validate_extension_observation(const domain::LearningTimeObservation& observation,
                                      std::span<const std::string_view> allowed_sites);

}  // namespace yarno::integrations::account
