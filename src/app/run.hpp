#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "http/client.hpp"

namespace yarno::app {

// What only the end-to-end test build may set: one more trusted CA and host routes to
// 127.0.0.1 for the shared HTTP client. The release binary passes none.
struct RunOptions {
  std::optional<std::filesystem::path> test_ca_file;
  std::vector<http::LocalRoute> test_routes;
  // The Base64 minisign public key that update archives are checked against, in place of the
  // build's own (the test build is made without one).
  std::optional<std::string> test_updater_public_key;
};

// Starts the application and runs its event loop on the calling (main) thread until the
// main window closes; returns the process exit status.
int run(const RunOptions& options = {});

}  // namespace yarno::app
