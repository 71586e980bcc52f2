/*
 * Builds an HTTP client for the AniList integration from two optional settings, an extra CA file
 * and a comma-separated list of local routes, and installs it in the state. With neither setting
 * given, or any route entry malformed, the state keeps its current client.
 */
#include "app/automation_network.hpp"

#include <charconv>
#include <chrono>

#include "integrations/anilist/client.hpp"

namespace yarno::app {

namespace {

std::optional<std::uint16_t> port_of(std::string_view text) {
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number from 1 to 65535; "", "80x", "0" and "70000" all give nothing.
  if (error != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

}  // namespace

std::optional<http::ClientOptions> automation_client_options(const char* ca_file, const char* routes,
                                                             http::ClientOptions base) {
  const bool has_ca = ca_file != nullptr && *ca_file != '\0';
  const bool has_routes = routes != nullptr && *routes != '\0';
  if (!has_ca && !has_routes) return std::nullopt;
  if (has_ca) base.extra_ca_file = std::filesystem::path(ca_file);
  std::string_view rest = has_routes ? routes : "";
  // Each entry has the form "host:port=local"; `more` stays true while a comma remains after the
  // current entry.
  for (bool more = has_routes; more;) {
    const std::size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    more = comma != std::string_view::npos;
    if (more) rest.remove_prefix(comma + 1);
    const std::size_t equals = entry.find('=');
    // Searching back from '=' finds the last colon before it, so the host may contain colons:
    // "[::1]:443=8443" gives host "[::1]", port 443 and local port 8443.
    const std::size_t colon = entry.rfind(':', equals);
    // A colon at position 0 would leave an empty host, so it is refused.
    if (equals == std::string_view::npos || colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto port = port_of(entry.substr(colon + 1, equals - colon - 1));
    auto local = port_of(entry.substr(equals + 1));
    if (!port || !local) return std::nullopt;
    base.local_routes.push_back({std::string(entry.substr(0, colon)), *port, *local});
  }
  return base;
}

void apply_automation_network(State& state, const char* ca_file, const char* routes) {
  http::ClientOptions options;
  options.total_timeout = std::chrono::seconds(10);
  // Every client built here has a 10-second total timeout and follows no redirects.
  options.max_redirects = 0;
  auto configured = automation_client_options(ca_file, routes, std::move(options));
  if (!configured) return;
  auto client = http::make_client(std::move(*configured));
  // If the client cannot be built, the existing AniList client stays in place.
  if (!client.ok()) return;
  state.anilist = std::make_shared<integrations::anilist::AniListClient>(
      std::move(client).value(), std::string(integrations::anilist::kAniListGraphQlEndpoint));
}

}  // namespace yarno::app
