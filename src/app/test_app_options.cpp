/*
 * Parses the test build's command line by walking the arguments and taking the next one as the
 * value of each known flag. Unknown arguments are skipped. A flag without a value, or a route that
 * does not parse, stops parsing with a message naming it.
 */
#include "app/test_app_options.hpp"

#include <charconv>

namespace yarno::app {

namespace {

std::optional<std::uint16_t> port_of(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, non-digits, trailing characters, 0 and values above 65535; "8443" gives
  // 8443, while "8443x" gives nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<http::LocalRoute> route_of(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // Searched backwards from the '=', so the host may contain colons: "[::1]:443=9000" gives host
  // "[::1]", port 443 and local port 9000. A colon at 0 would leave an empty host.
  const std::size_t colon = text.rfind(':', equals);
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto port = port_of(text.substr(colon + 1, equals - colon - 1));
  auto local = port_of(text.substr(equals + 1));
  if (!port || !local) return std::nullopt;
  return http::LocalRoute{std::string(text.substr(0, colon)), *port, *local};
}

}  // namespace

Result<RunOptions, std::string> parse_test_app_options(const std::vector<std::string_view>& args) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    const bool known = name == "--test-ca" || name == "--route" || name == "--sign-in-origin" ||
                       name == "--sign-in-site-host" || name == "--sign-in-certificate" ||
                       name == "--sign-in-certificate-host";
    if (!known) continue;
    // A missing or empty next argument is an error; any other next argument, even one starting
    // with "--", is taken as the value.
    if (i + 1 >= args.size() || args[i + 1].empty()) return fail(std::string(name) + " needs a value");
    // Advancing i here keeps the value from being examined as a flag on the next iteration.
    const std::string_view value = args[++i];
    if (name == "--test-ca") {
      options.test_ca_file = std::filesystem::path(value);
    } else if (name == "--route") {
      auto route = route_of(value);
      if (!route) return fail("bad route " + std::string(value));
      options.test_routes.push_back(std::move(*route));
    } else if (name == "--sign-in-origin") {
      options.sign_in.account_api_origin = std::string(value);
    } else if (name == "--sign-in-site-host") {
      options.sign_in.anilist_site_host = std::string(value);
    } else if (name == "--sign-in-certificate") {
      options.sign_in.certificate_file = std::filesystem::path(value);
    } else {
      // Only --sign-in-certificate-host reaches here; each occurrence adds one host.
      options.sign_in.certificate_hosts.emplace_back(value);
    }
  }
  return options;
}

}  // namespace yarno::app
