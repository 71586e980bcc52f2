#include "app/seams/account_origin.hpp"

#include "http/url.hpp"

namespace yarno::app::seams {

bool valid_account_api_origin(std::string_view origin, std::string_view account_host) {
  if (origin.size() > 2048 || account_host.empty()) return false;
  // A bare "?" or "#" leaves no query or fragment behind in the parsed parts.
  if (origin.find_first_of("?#") != std::string_view::npos) return false;
  auto url = http::parse_url(origin);
  if (!url || url->host != account_host) return false;
  // A service on this machine (scripts/run.sh starts one) is reached over plain http on a
  // port of its own; traffic to a loopback address never leaves the machine.
  const bool loopback = url->host == "127.0.0.1" || url->host == "::1";
  if (loopback ? url->scheme != "http" : url->scheme != "https" || url->port_written) return false;
  if (!url->user.empty() || url->password) return false;
  return url->path == "/";
}

}  // namespace yarno::app::seams
