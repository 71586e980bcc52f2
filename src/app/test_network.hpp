#pragma once
// The network seams of the app's test build: the end-to-end tests point AniList and the
// AniList sign-in at local fakes through the environment. Release builds (YARNO_TEST_NETWORK
// 0) never read these variables, and test builds read them only with YARNO_ALLOW_AUTOMATION=1.
//
//   YARNO_TEST_CA_FILE              one more trusted CA (PEM) for the HTTP client
//   YARNO_TEST_HOST_ROUTES          "host:port=localport,..." sent to 127.0.0.1
//   YARNO_TEST_ACCOUNT_API_ORIGIN   the account service origin of the sign-in relay
//   YARNO_TEST_ANILIST_SITE_HOST    the AniList site host of the sign-in window
//   YARNO_TEST_WEB_CERTIFICATE      a server certificate (PEM) the sign-in window accepts ...
//   YARNO_TEST_WEB_HOSTS            ... for these hosts only ("a,b")

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/client.hpp"

namespace yarno::app {

struct TestNetwork {
  http::ClientOptions client_options;  // the CA and the routes, over the usual options
  std::optional<std::string> account_api_origin;
  std::optional<std::string> anilist_site_host;
  std::optional<std::string> web_certificate;
  std::vector<std::string> web_hosts;
};

using EnvironmentReader = std::function<const char*(const char*)>;

// Nothing in release builds, without automation, or when no variable is set. Malformed routes
// are left out.
std::optional<TestNetwork> test_network_from_environment(const EnvironmentReader& read);

// "host:port=localport,...": every well-formed entry.
std::vector<http::LocalRoute> parse_test_routes(std::string_view text);

}  // namespace yarno::app
