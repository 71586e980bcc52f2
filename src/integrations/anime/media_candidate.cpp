#include "integrations/anime/media_candidate.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/text.hpp"

namespace yarno::integrations::anime {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// True when the part is present (and, for the text parts, not empty).
bool url_has_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  CURLUcode code = curl_url_get(url, part, &value, 0);
  bool present = code == CURLUE_OK && value != nullptr && value[0] != '\0';
  curl_free(value);
  return present;
}

}  // namespace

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
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return AppError::ProviderUnavailable;
  std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return AppError::ProviderUnavailable;
  char* scheme = nullptr;
  bool https = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr &&
               std::string_view(scheme) == "https";
  curl_free(scheme);
  if (!https || !url_has_part(url.get(), CURLUPART_HOST)) return AppError::ProviderUnavailable;
  if (url_has_part(url.get(), CURLUPART_USER) || url_has_part(url.get(), CURLUPART_PASSWORD))
    return AppError::ProviderUnavailable;
  return CoverImageUrl(std::move(owned));
}

}  // namespace yarno::integrations::anime
