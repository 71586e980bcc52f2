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

// The normalised text without release words and checksums. Numbers stay: they are part of
// titles such as "86", "22/7" or "3-gatsu no Lion".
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

// A title key with the season and part it names taken out: "show 2nd season part 2",
// "show ii", "show 2" and "推しの子 第2期" name season 2 of "show" / "推しの子".
struct TitleSeason {
  std::string base;
  std::optional<std::uint16_t> season;
  std::optional<std::uint16_t> part;
};
TitleSeason season_in_title(std::string_view title_key);

// The canonical episode number of a text such as "05", "05v2" or "12.5", when it has one.
std::optional<std::string> canonical_episode_value(std::string_view text);

// Splits at ASCII spaces, dropping empty pieces (normalised texts have no other separator).
std::vector<std::string_view> split_words(std::string_view text);

bool is_ascii_digits(std::string_view text);

}  // namespace yarno::integrations::anime_matching
