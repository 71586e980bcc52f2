/*
 * Accepts a search title only when it reads like a human title rather than a release file name.
 * create applies length, character and separator rules first, then the extension and
 * release-debris checks.
 */
#include "integrations/anime/media_search_query.hpp"

#include <array>

#include "core/text.hpp"

namespace yarno::integrations::anime {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Scans maximal runs of ASCII letters and digits, and a run of exactly 8 hex digits counts.
// "ABCD1234" matches, while "ABCD12345" (9 characters) and "ABCDEFGH" (G is not hex) do not.
bool has_checksum_piece(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    bool hex = true;
    for (; i < text.size() && is_ascii_alnum(text[i]); ++i)
      if (!is_hex_digit(text[i])) hex = false;
    if (hex && i - start == 8) return true;
  }
  return false;
}

}  // namespace

bool looks_like_raw_release_stem(std::string_view text) {
  if (text.find_first_of("[]") != std::string_view::npos) return true;
  static constexpr std::array<std::string_view, 11> kReleaseWords = {
      "1080p", "720p", "2160p", "480p", "web-dl", "bluray", "bdrip", "hdtv", "x264", "x265", "hevc"};
  // Release words are matched as substrings of the ASCII-lowered text, so "Show 1080P" is caught.
  std::string lower = yarno::text::ascii_lower(text);
  for (std::string_view word : kReleaseWords)
    if (lower.find(word) != std::string::npos) return true;
  return has_checksum_piece(text);
}

Result<MediaSearchQuery> MediaSearchQuery::create(std::string_view text) {
  std::string_view value = text::trim(text);
  // The 100 limit counts Unicode scalars and is applied only after UTF-8 is confirmed.
  if (value.empty() || !text::is_valid_utf8(value) || text::scalar_count(value) > 100)
    return AppError::InvalidImport;
  if (text::has_control(value)) return AppError::InvalidImport;
  if (value.find_first_of("/\\") != std::string_view::npos) return AppError::InvalidImport;
  static constexpr std::array<std::string_view, 12> kFileExtensions = {
      ".mkv", ".mp4", ".m4v", ".mov", ".avi", ".wmv", ".webm", ".flv", ".srt", ".ass", ".ssa", ".vtt"};
  // Extensions are matched at the end of the lowered text, so "Title.MKV" is refused.
  std::string lower = yarno::text::ascii_lower(value);
  for (std::string_view extension : kFileExtensions)
    if (lower.ends_with(extension)) return AppError::InvalidImport;
  if (looks_like_raw_release_stem(value)) return AppError::InvalidImport;
  return MediaSearchQuery(std::string(value));
}

}  // namespace yarno::integrations::anime
