/*
 * Holds the text checks for anime records: each one answers the accepted string or
 * AppError::InvalidImport, and none touches the database. It also builds the comparison form of
 * alias names and the page summary of a stored provider snapshot.
 */
#include "database/anime_text.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "integrations/anilist/cover_image_host.hpp"
#include "integrations/anime/episode_number.hpp"

namespace yarno::database {

// Fixed as "ja"; every language filter in the anime queries binds this value.
std::string_view default_study_language_code() { return "ja"; }

// UTF-8 is checked before trimming. Length is counted in Unicode scalars after trimming, so "  abc
// " counts as 3 and is answered as "abc".
Result<std::string> validated_anime_text(std::string_view text, std::size_t max_scalars) {
  if (!text::is_valid_utf8(text)) return AppError::InvalidImport;
  std::string_view value = text::trim(text);
  if (value.empty() || text::has_control(value) || text::scalar_count(value) > max_scalars)
    return AppError::InvalidImport;
  return std::string(value);
}

Result<std::string> validated_provider_key(std::string_view text) {
  if (!text::is_valid_utf8(text)) return AppError::InvalidImport;
  std::string_view value = text::trim(text);
  // The byte limit works as a character limit here, because only ASCII characters pass the check
  // below.
  if (value.empty() || value.size() > 32) return AppError::InvalidImport;
  bool allowed = std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!allowed) return AppError::InvalidImport;
  return std::string(value);
}

Result<std::string> validated_provider_id(std::string_view text) {
  // No UTF-8 check is needed, since the printable ASCII range rejects every byte at or above 0x80.
  // Spaces are kept, so " 123" is stored with its leading space.
  if (text.empty() || text.size() > 128) return AppError::InvalidImport;
  bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
  if (!printable) return AppError::InvalidImport;
  return std::string(text);
}

Result<std::string> validated_episode_number(std::string_view text) {
  if (!text::is_valid_utf8(text)) return AppError::InvalidImport;
  // Answers the canonical text produced by ProgressEpisodeNumber, not the input as given.
  YARNO_TRY_ASSIGN(auto number, integrations::anime::ProgressEpisodeNumber::create(text));
  return number.text();
}

Result<std::string> validated_episode_kind(std::string_view text) {
  if (text == "regular" || text == "special" || text == "movie") return std::string(text);
  return AppError::InvalidImport;
}

Result<std::string> validated_provider_snapshot(std::string_view text) {
  // The minimum length rejects one-byte JSON values such as "1", while "{}" passes.
  if (text.size() < 2 || text.size() > integrations::anime::kMaxSnapshotBytes) return AppError::InvalidImport;
  if (!nlohmann::json::accept(text.begin(), text.end())) return AppError::InvalidImport;
  return std::string(text);
}

// A separator sets pending_space only when output already exists, and a space is written only
// before the next kept character. Leading and trailing separators are therefore dropped and runs
// of separators collapse. For example, "Re:Zero!" becomes "re zero". Invalid or undecodable text
// answers an empty string.
std::string normalized_anime_alias(std::string_view text) {
  if (!text::is_valid_utf8(text)) return {};
  auto decoded = text::decode_utf8(text::to_lower(text::nfkc(text)));
  if (!decoded) return {};
  std::string out;
  bool pending_space = false;
  for (char32_t c : *decoded) {
    if (!text::is_alphabetic(c) && !text::is_numeric(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    text::append_utf8(out, c);
  }
  return out;
}

integrations::anime::ProviderMediaSnapshotSummary provider_media_snapshot_summary(
    const std::optional<std::string>& provider_key, const std::optional<std::string>& snapshot_json) {
  integrations::anime::CoverImageCheck check;
  // For any other key, or no key, the summary receives a default-constructed check.
  if (provider_key && *provider_key == "anilist") check = integrations::anilist::schema::is_anilist_cover_image_url;
  return integrations::anime::ProviderMediaSnapshot::summary_from_json(snapshot_json, check);
}

}  // namespace yarno::database
