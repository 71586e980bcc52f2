#pragma once
// Reading the RFC 3339 texts the study-time tables hold as instants. Stored texts may come
// from outside (observations, other devices), so every read goes through this one rule.

#include <string_view>

#include "core/clock.hpp"

namespace yarno::database {

// The UTC instant of an RFC 3339 date-time with any offset. Throws the "invalid import"
// `AppError` when the text is not RFC 3339; callers that return a Result catch it at their edge.
UtcTime parse_instant(std::string_view text);

}  // namespace yarno::database
