/*
 * Parses an absolute URL text with libcurl's URL API into UrlParts. The CURLU handle is owned by a
 * unique_ptr with UrlFree, so every return releases it. The whole text is set once, part reads
 * back one component at a time, and scheme and host are then lower-cased with IPv6 brackets
 * removed.
 */
#include "http/url.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "core/text.hpp"

namespace yarno::http {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Any libcurl error, such as a part the URL lacks, becomes nullopt; the text libcurl allocates is
// copied, then freed with curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return std::nullopt;
  std::string owned(text);
  // c_str stops at the first NUL, so without this check libcurl would parse only the text before
  // it.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  // No CURLU_GUESS_SCHEME and no CURLU_DEFAULT_SCHEME: the URL must name its scheme.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  // An unwritten port comes back as the scheme's default, e.g. "443" for https; the later read
  // without CURLU_DEFAULT_PORT tells whether a port was written.
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  unsigned number = 0;
  auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
  if (ec != std::errc() || end != port->data() + port->size() || number > 65535) return std::nullopt;
  parts.scheme = std::move(*scheme);
  parts.host = std::move(*host);
  if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  parts.scheme = text::ascii_lower(parts.scheme);
  parts.host = text::ascii_lower(parts.host);
  parts.port = static_cast<std::uint16_t>(number);
  parts.user = part(url.get(), CURLUPART_USER).value_or("");
  parts.password = part(url.get(), CURLUPART_PASSWORD);
  parts.port_written = part(url.get(), CURLUPART_PORT).has_value();
  parts.path = part(url.get(), CURLUPART_PATH).value_or("/");
  parts.query = part(url.get(), CURLUPART_QUERY);
  parts.fragment = part(url.get(), CURLUPART_FRAGMENT);
  return parts;
}

}  // namespace yarno::http
