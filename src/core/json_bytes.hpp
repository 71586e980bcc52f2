#pragma once
// Byte arrays in JSON replies: a file's contents held as one block rather than one JSON value
// per byte. json::write writes such a value as an array of its numbers, the same text as an
// array holding those numbers, at the cost of a table look-up per byte.

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace yarno::json {

Json byte_array(std::string_view bytes);

// Appends write(value) to `out`: a large reply is written once, into its final text.
void write_into(std::string& out, const Json& value);

}  // namespace yarno::json
