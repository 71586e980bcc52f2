#pragma once
// Text rules shared by every subsystem: lengths count Unicode scalar values, trimming removes
// White_Space characters, control characters are general category Cc. All texts are UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace yarno::text {

bool is_valid_utf8(std::string_view text);
// Decodes valid UTF-8; nothing when the bytes are not.
std::optional<std::u32string> decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Number of Unicode scalar values (assumes valid UTF-8).
std::size_t scalar_count(std::string_view text);

bool is_white_space(char32_t c);
// U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }
bool has_control(std::string_view text);

std::string_view trim(std::string_view text);
std::string trimmed(std::string_view text);

// Keeps at most `max_scalars` scalar values.
std::string truncate_scalars(std::string_view text, std::size_t max_scalars);

// Lower-cases ASCII letters only (names, extensions, schemes).
std::string ascii_lower(std::string_view text);
// Equal after folding ASCII letters to one case; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b);

// Unicode NFKC normalisation and full (context-free) lower-case mapping, by ICU.
std::string nfkc(std::string_view text);
std::string to_lower(std::string_view text);

bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

}  // namespace yarno::text
