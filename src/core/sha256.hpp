#pragma once

#include <span>
#include <string>
#include <string_view>

namespace yarno {

// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
std::string sha256_hex(std::span<const unsigned char> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace yarno
