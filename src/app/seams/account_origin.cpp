#include "app/seams/account_origin.hpp"

#include "http/url.hpp"

namespace yarno::app::seams {

bool valid_account_api_origin(std::string_view origin, std::string_view account_host) {
  if (origin.size() > 2048 || account_host.empty()) return false;
  // A bare "?" or "#" leaves no query or fragment behind in the parsed parts.
  if (origin.find_first_of("?#") != std::string_view::npos) return false;
  auto url = http::parse_url(origin);
  if (!url || url->scheme != "https" || url->host != account_host) return false;
  if (url->port_written || !url->user.empty() || url->password) return false;
  return url->path == "/";
}

}  // namespace yarno::app::seams
