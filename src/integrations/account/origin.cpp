/*
 * Decides whether an origin text is exactly the account service origin for a given host, using
 * parse_url; loopback hosts must use http with any port, all others https on 443.
 */
#include "integrations/account/origin.hpp"

#include "http/url.hpp"

namespace yarno::integrations::account {

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

bool valid_account_api_origin(std::string_view origin, std::string_view account_host) {
  if (origin.size() > 2048 || account_host.empty()) return false;
  // A bare "?" or "#" leaves no query or fragment behind in the parsed parts.
  if (origin.find_first_of("?#") != std::string_view::npos) return false;
  auto url = http::parse_url(origin);
  // The parsed host is lower-cased, so an account_host with upper-case letters never matches.
  if (!url || url->host != account_host) return false;
  if (is_loopback_host(url->host)) {
    if (url->scheme != "http") return false;
  } else if (url->scheme != "https" || (url->port_written && url->port != 443)) {
    return false;
  }
  if (!url->user.empty() || url->password) return false;
  return url->path == "/";
}

}  // namespace yarno::integrations::account
