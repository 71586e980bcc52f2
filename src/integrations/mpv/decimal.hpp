#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace yarno::integrations::mpv {

// An unsigned 64-bit decimal: an optional single "+" and one or more ASCII digits, nothing
// else; nothing for a lone sign, a minus sign, any other character or a value beyond 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace yarno::integrations::mpv
