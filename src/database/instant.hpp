#pragma once
// Stored times read back as instants. The stores write RFC 3339 UTC text; what they read back
// may carry any offset (a sync peer's texts), and is converted to UTC.

#include <string_view>

#include "core/clock.hpp"

namespace yarno::database {

// The UTC instant `text` names. Throws the AppError "invalid import" when the text is not an
// RFC 3339 date-time (or names one the time type cannot hold); callers that answer a Result
// catch it where they read the row.
UtcTime parse_instant(std::string_view text);

}  // namespace yarno::database
