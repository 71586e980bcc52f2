// The app's end-to-end test build: the same app, plus a test CA, host routes and the AniList
// sign-in window's fakes taken from its command line (see app/test_app_options.hpp), so that
// the services a test starts on 127.0.0.1 are reached at the app's own https hosts. The
// release binary has no such options.

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "app/test_app_options.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = yarno::app::parse_test_app_options(args);
  if (!options.ok()) {
    std::fprintf(stderr, "yarno-test-app: %s\n", options.error().c_str());
    return 2;
  }
  return yarno::app::run(*options);
}
