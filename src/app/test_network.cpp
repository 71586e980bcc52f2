/*
 * Reads the test network settings through an injected environment reader, so tests can supply a
 * fake environment. The whole body is compiled out unless YARNO_TEST_NETWORK is 1. Otherwise each
 * present, non-empty variable fills one field and marks the result as used.
 */
#include "app/test_network.hpp"

#include <charconv>

#include "app/config.hpp"

namespace yarno::app {

namespace {

std::optional<std::uint16_t> port_of(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> read_text(const EnvironmentReader& read, const char* name) {
  const char* value = read(name);
  // Unset and empty variables are treated alike.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t end = text.find(separator);
    // Empty pieces are dropped: "a,,b," gives "a" and "b".
    if (end != 0) out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::vector<http::LocalRoute> parse_test_routes(std::string_view text) {
  std::vector<http::LocalRoute> routes;
  for (const std::string& entry : split(text, ',')) {
    std::size_t eq = entry.find('=');
    // Without '=', eq is npos and the search covers the whole entry; the npos check below then
    // discards the entry.
    std::size_t colon = entry.rfind(':', eq);
    if (eq == std::string::npos || colon == std::string::npos || colon == 0) continue;
    auto port = port_of(std::string_view(entry).substr(colon + 1, eq - colon - 1));
    auto local = port_of(std::string_view(entry).substr(eq + 1));
    if (!port || !local) continue;
    // For "host:443=8443" this adds host "host", port 443 and local port 8443; malformed entries
    // were skipped above.
    routes.push_back({entry.substr(0, colon), *port, *local});
  }
  return routes;
}

std::optional<TestNetwork> test_network_from_environment(const EnvironmentReader& read) {
  if constexpr (YARNO_TEST_NETWORK != 1) {
    return std::nullopt;
  } else {
    const char* automation = read("YARNO_ALLOW_AUTOMATION");
    // Only the exact text "1" enables reading the other variables.
    if (automation == nullptr || std::string_view(automation) != "1") return std::nullopt;
    TestNetwork network;
    bool any = false;
    if (auto ca = read_text(read, "YARNO_TEST_CA_FILE")) {
      network.client_options.extra_ca_file = *ca;
      any = true;
    }
    if (auto routes = read_text(read, "YARNO_TEST_HOST_ROUTES")) {
      network.client_options.local_routes = parse_test_routes(*routes);
      any = true;
    }
    // The assignment stores the optional even when it is empty; its truth value only decides
    // whether anything was set.
    if ((network.account_api_origin = read_text(read, "YARNO_TEST_ACCOUNT_API_ORIGIN"))) any = true;
    if ((network.anilist_site_host = read_text(read, "YARNO_TEST_ANILIST_SITE_HOST"))) any = true;
    if ((network.web_certificate = read_text(read, "YARNO_TEST_WEB_CERTIFICATE"))) {
      // Hosts are read only together with a certificate; a certificate without hosts gives an
      // empty list.
      network.web_hosts = split(read_text(read, "YARNO_TEST_WEB_HOSTS").value_or(""), ',');
      any = true;
    }
    // Automation on but no variable set gives nothing.
    if (!any) return std::nullopt;
    return network;
  }
}

}  // namespace yarno::app
