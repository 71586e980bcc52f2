#include "app/seams/account_origin.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace yarno::app::seams {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool has_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  CURLUcode code = curl_url_get(url, part, &value, 0);
  bool present = code == CURLUE_OK && value != nullptr;
  curl_free(value);
  return present;
}

std::string part_text(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

bool valid_account_api_origin(std::string_view origin, std::string_view account_host) {
  if (origin.size() > 2048 || account_host.empty()) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  std::string text(origin);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  if (part_text(url.get(), CURLUPART_SCHEME) != "https") return false;
  if (part_text(url.get(), CURLUPART_HOST) != account_host) return false;
  if (has_part(url.get(), CURLUPART_PORT) || has_part(url.get(), CURLUPART_USER) ||
      has_part(url.get(), CURLUPART_PASSWORD) || has_part(url.get(), CURLUPART_OPTIONS) ||
      has_part(url.get(), CURLUPART_QUERY) || has_part(url.get(), CURLUPART_FRAGMENT)) {
    return false;
  }
  return part_text(url.get(), CURLUPART_PATH) == "/";
}

}  // namespace yarno::app::seams
