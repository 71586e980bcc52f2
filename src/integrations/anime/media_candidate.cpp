/*
 * Validates the pieces of a search candidate: format codes, optional titles with a derived primary
 * title, and cover image URLs. Every breach is ProviderUnavailable.
 */
#include "integrations/anime/media_candidate.hpp"

#include "core/text.hpp"
#include "http/url.hpp"

namespace yarno::integrations::anime {


// The match is exact and case-sensitive, so lower-case "tv" gives none.
MediaFormat media_format_from_provider(std::string_view value) {
  if (value == "TV") return MediaFormat::tv;
  if (value == "TV_SHORT") return MediaFormat::tv_short;
  if (value == "MOVIE") return MediaFormat::movie;
  if (value == "SPECIAL") return MediaFormat::special;
  if (value == "OVA") return MediaFormat::ova;
  if (value == "ONA") return MediaFormat::ona;
  if (value == "MUSIC") return MediaFormat::music;
  return MediaFormat::none;
}

Result<std::optional<std::string>> validate_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  // Trimming happens before the checks, so an all-blank title is refused rather than becoming
  // none. The 200 limit counts scalars of the trimmed text.
  std::string_view value = text::trim(*text);
  if (value.empty() || text::has_control(value) || text::scalar_count(value) > 200)
    return AppError::ProviderUnavailable;
  return std::optional<std::string>(std::string(value));
}

Result<MediaTitle> MediaTitle::create(std::optional<std::string> romaji, std::optional<std::string> english,
                                      std::optional<std::string> native) {
  MediaTitle title;
  YARNO_TRY_ASSIGN(title.romaji, validate_optional_text(romaji));
  YARNO_TRY_ASSIGN(title.english, validate_optional_text(english));
  YARNO_TRY_ASSIGN(title.native, validate_optional_text(native));
  // The primary title is the first present of English, romaji and native, taken after validation.
  // For example, with English absent and romaji present, the primary title is the romaji one.
  if (title.english) title.primary = *title.english;
  else if (title.romaji) title.primary = *title.romaji;
  else if (title.native) title.primary = *title.native;
  else return AppError::ProviderUnavailable;
  return title;
}

Result<CoverImageUrl> CoverImageUrl::create(std::string_view text) {
  if (text.size() > 512) return AppError::ProviderUnavailable;
  // A '?' or '#' anywhere starts a query or a fragment, even an empty one.
  if (text.find_first_of("?#") != std::string_view::npos) return AppError::ProviderUnavailable;
  auto url = http::parse_url(text);
  // Only a parse result whose scheme is exactly https passes. A user name, or a password that is
  // present and non-empty, is refused.
  if (!url || url->scheme != "https") return AppError::ProviderUnavailable;
  if (!url->user.empty() || (url->password && !url->password->empty())) return AppError::ProviderUnavailable;
  // The given text is stored as it was, not a form rebuilt from the parse.
  return CoverImageUrl(std::string(text));
}

}  // namespace yarno::integrations::anime
