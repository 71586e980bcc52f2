#pragma once
// The command line of the app's end-to-end test build (tests/e2e/app): the release binary
// takes none of these.
//
//   --test-ca FILE                      one more trusted CA (PEM) for every HTTP client
//   --route HOST:PORT=LOCAL_PORT        sends HOST:PORT to 127.0.0.1:LOCAL_PORT (repeatable)
//   --sign-in-origin ORIGIN             the account service origin the AniList sign-in window uses
//   --sign-in-site-host HOST            the AniList site host the sign-in window may show
//   --sign-in-certificate FILE          a server certificate (PEM) the sign-in window accepts ...
//   --sign-in-certificate-host HOST     ... for this host (repeatable)
//
// Any other argument (WebKitWebDriver's own) is left alone.

#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "core/result.hpp"

namespace yarno::app {

// The options, or the sentence naming the first argument that cannot be used.
Result<RunOptions, std::string> parse_test_app_options(const std::vector<std::string_view>& args);

}  // namespace yarno::app
