#pragma once
// Text rules shared by file grouping and candidate ranking: normalisation, title keys,
// title cleaning and the small number readers for seasons, parts and episodes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarno::integrations::anime_matching {

// NFKC, lower case, every character that is neither alphabetic nor numeric becomes a
// separator ('×' becomes 'x'); words joined by single spaces.
std::string normalize_text(std::string_view text);

// The normalised text without the words "a", "an" and "the": two titles belong together
// when their keys are equal.
std::string normalized_title_key(std::string_view text);

// The normalised text without release words and checksums, and without a leading number
// when another word follows.
std::string clean_title(std::string_view text);

// True when the title key is empty or made of numbers only.
bool title_is_weak(std::string_view text);

// 1 to 65535 written with 1 to 5 ASCII digits, surrounding white space allowed.
std::optional<std::uint16_t> parse_bounded_u16(std::string_view text);

// A normalised word such as "2", "2nd" or "ii".
std::optional<std::uint16_t> parse_ordinal(std::string_view word);

// "Season 2", "2nd Season", "Season II" give 2.
std::optional<std::uint16_t> season_from_label(std::string_view label);
// "Part 2" and "Part II" give 2.
std::optional<std::uint16_t> part_from_label(std::string_view label);

// The canonical episode number of a text such as "05", "05v2" or "12.5", when it has one.
std::optional<std::string> canonical_episode_value(std::string_view text);

// Splits at ASCII spaces, dropping empty pieces (normalised texts have no other separator).
std::vector<std::string_view> split_words(std::string_view text);

bool is_ascii_digits(std::string_view text);

}  // namespace yarno::integrations::anime_matching
