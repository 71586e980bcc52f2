#pragma once
// The Anki readers visit the members of a JSON object in ascending byte order of their names.

#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace yarno::integrations::anki {

using JsonMembers = std::vector<std::pair<std::string, const Json*>>;

// The members of `object` (which must outlive them), sorted by name byte by byte; "invalid
// import" when it is not an object.
Result<JsonMembers> members_in_byte_order(const Json& object);

}  // namespace yarno::integrations::anki
