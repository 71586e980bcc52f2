// The app's end-to-end test build: the same app, plus a test CA and host routes taken from
// its command line, so that the account service started by a test on 127.0.0.1 is reached at
// the app's own https origin. The release binary has no such options.
//
//   yarno-test-app [--test-ca FILE] [--route HOST:PORT=LOCAL_PORT]... [--updater-key BASE64]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/run.hpp"
#include "updater/relaunch.hpp"

namespace {

bool parse_port(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool parse_route(std::string_view text, yarno::http::LocalRoute& route) {
  auto equals = text.find('=');
  auto colon = text.rfind(':', equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos || colon == 0) return false;
  route.host = std::string(text.substr(0, colon));
  return parse_port(text.substr(colon + 1, equals - colon - 1), route.port) &&
         parse_port(text.substr(equals + 1), route.local_port);
}

}  // namespace

int main(int argc, char** argv) {
  yarno::app::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--test-ca" && i + 1 < argc) {
      options.test_ca_file = argv[++i];
    } else if (arg == "--updater-key" && i + 1 < argc) {
      options.test_updater_public_key = argv[++i];
    } else if (arg == "--route" && i + 1 < argc) {
      yarno::http::LocalRoute route;
      if (!parse_route(argv[++i], route)) {
        std::fprintf(stderr, "yarno-test-app: bad route %s\n", argv[i]);
        return 2;
      }
      options.test_routes.push_back(std::move(route));
    }
    // Anything else (WebKitWebDriver's own arguments) is left alone.
  }
  int status = yarno::app::run(options);
  return yarno::updater::relaunch_if_requested(argv, status);
}
