/*
 * Checks a cover address twice: first the shared cover-address rule, then libcurl's URL parser
 * must read its host as exactly AniList's image host.
 */
#include "integrations/anilist/cover_image_host.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "integrations/anime/media_candidate.hpp"

namespace yarno::integrations::anilist::schema {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

bool is_anilist_cover_image_url(std::string_view text) {
  if (!anime::CoverImageUrl::create(text).ok()) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  std::string owned(text);
  // libcurl wants a NUL-terminated string, which a string_view need not be; a parse failure
  // answers false.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  bool matches = curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr &&
                 std::string_view(host) == kAniListCoverImageHost;
  curl_free(host);
  return matches;
}

}  // namespace yarno::integrations::anilist::schema
