/*
 * Checks episode number text and keeps it only in its single canonical spelling.
 */
#include "integrations/anime/episode_number.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace yarno::integrations::anime {

namespace {

bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<ProgressEpisodeNumber> ProgressEpisodeNumber::create(std::string_view text) {
  // Control characters are refused even where trimming would remove them.
  if (text::has_control(text)) return AppError::InvalidImport;
  std::string_view value = text::trim(text);
  // The 16-byte limit applies to the trimmed text.
  if (value.empty() || value.size() > 16) return AppError::InvalidImport;
  std::string_view whole = value;
  std::string_view fraction;
  bool has_point = false;
  // The text is split at the first point. A second point anywhere in the fraction refuses the
  // text, so "1.2.3" fails.
  if (auto point = value.find('.'); point != std::string_view::npos) {
    has_point = true;
    whole = value.substr(0, point);
    fraction = value.substr(point + 1);
    if (fraction.find('.') != std::string_view::npos) return AppError::InvalidImport;
  }
  if (whole.empty() || !all_ascii_digits(whole)) return AppError::InvalidImport;
  // Leading zeros are refused except for a lone zero: "0" and "0.5" pass, while "012" fails.
  if (whole.size() > 1 && whole.front() == '0') return AppError::InvalidImport;
  // A point needs a fraction of digits that does not end in zero: "12.5" passes, while "12." and
  // "12.50" fail. This gives each value exactly one accepted spelling.
  if (has_point && (fraction.empty() || !all_ascii_digits(fraction) || fraction.back() == '0'))
    return AppError::InvalidImport;
  return ProgressEpisodeNumber(std::string(value));
}

}  // namespace yarno::integrations::anime
