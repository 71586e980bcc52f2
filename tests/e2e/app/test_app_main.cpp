// The app's end-to-end test build: the same app, plus a test CA, host routes and the AniList
// sign-in window's fakes taken from its command line (see app/test_app_options.hpp), so that
// the services a test starts on 127.0.0.1 are reached at the app's own https hosts. The
// release binary has no such options.
//
// It also takes --updater-key BASE64: the minisign public key update archives are checked
// against, since the test build is made without one; after shutdown it relaunches a freshly
// installed update like the release binary does.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "app/test_app_options.hpp"
#include "updater/relaunch.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = yarno::app::parse_test_app_options(args);
  if (!options.ok()) {
    std::fprintf(stderr, "yarno-test-app: %s\n", options.error().c_str());
    return 2;
  }
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--updater-key") options->test_updater_public_key = std::string(args[i + 1]);
  }
  int status = yarno::app::run(*options);
  return yarno::updater::relaunch_if_requested(argv, status);
}
