#pragma once
// The parts of an absolute URL as a standard URL parser gives them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yarno::http {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case (ASCII), without brackets for IPv6
  std::uint16_t port = 0;  // the written port, or the scheme's default
  bool port_written = false;
  std::string user;
  std::optional<std::string> password;
  std::string path;  // "/" at least
  // Present only when not empty: the parser does not keep an empty "?" or "#".
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Nothing when the text is not an absolute URL with a host.
std::optional<UrlParts> parse_url(std::string_view text);

}  // namespace yarno::http
