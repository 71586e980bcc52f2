#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "http/client.hpp"

namespace yarno::app {

// The AniList sign-in window runs in WebKit, which host routes do not reach: the test build
// points it at local fakes instead. Unset fields keep the built-in values.
struct SignInWindowOptions {
  std::optional<std::string> account_api_origin;  // where the window starts and its callback lands
  std::optional<std::string> anilist_site_host;   // the AniList site the window may show
  std::optional<std::filesystem::path> certificate_file;  // a server certificate (PEM) accepted ...
  std::vector<std::string> certificate_hosts;              // ... for these hosts only
};

// What only the end-to-end test build may set: one more trusted CA and host routes to
// 127.0.0.1 for every HTTP client, and the sign-in window's fakes. The release binary passes
// none.
struct RunOptions {
  std::optional<std::filesystem::path> test_ca_file;
  std::vector<http::LocalRoute> test_routes;
  // The Base64 minisign public key that update archives are checked against, in place of the
  // build's own (the test build is made without one).
  std::optional<std::string> test_updater_public_key;
  SignInWindowOptions sign_in;
};

// Starts the application and runs its event loop on the calling (main) thread until the
// main window closes; returns the process exit status.
int run(const RunOptions& options = {});

}  // namespace yarno::app
