// The test build's network seams: host routes read from the environment, and nothing read
// without the automation switch.

#include <gtest/gtest.h>

#include <map>

#include "app/config.hpp"
#include "app/test_network.hpp"

namespace yarno::app {
namespace {

// Of the nine comma-separated entries, only two survive. Dropped are an empty entry, one with no
// '=', one with no port, one with an empty host, one with port 0 and one whose local port is
// 70000, while a local port of 65535 is still kept.
TEST(TestNetwork, RoutesKeepOnlyWellFormedEntries) {
  auto routes = parse_test_routes("graphql.anilist.co:443=40123,,bad,nohost=1,:443=2,x:0=3,api.example:8443=65535,y:1=70000");
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].host, "graphql.anilist.co");
  EXPECT_EQ(routes[0].port, 443);
  EXPECT_EQ(routes[0].local_port, 40123);
  EXPECT_EQ(routes[1].host, "api.example");
  EXPECT_EQ(routes[1].port, 8443);
}

TEST(TestNetwork, ReadOnlyWithAutomationInATestBuild) {
  std::map<std::string, std::string> env = {{"YARNO_TEST_ANILIST_SITE_HOST", "127.0.0.1"},
                                            {"YARNO_TEST_HOST_ROUTES", "graphql.anilist.co:443=40123"}};
  // The reader takes the place of the environment lookup: any name absent from the map reads as
  // null.
  auto read = [&env](const char* name) -> const char* {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  };
  // With only the site host and the routes set, nothing is read until the automation switch is
  // present.
  EXPECT_FALSE(test_network_from_environment(read).has_value());
  env["YARNO_ALLOW_AUTOMATION"] = "1";
  auto network = test_network_from_environment(read);
  // Even with the switch on, a build whose YARNO_TEST_NETWORK is not 1 answers nothing; only such
  // a test build goes on to check the parsed values.
  if (YARNO_TEST_NETWORK != 1) {
    EXPECT_FALSE(network.has_value());
    return;
  }
  ASSERT_TRUE(network.has_value());
  EXPECT_EQ(network->anilist_site_host, "127.0.0.1");
  EXPECT_EQ(network->client_options.local_routes.size(), 1u);
  // No account API origin variable is set, so that field stays empty.
  EXPECT_FALSE(network->account_api_origin.has_value());
}

}  // namespace
}  // namespace yarno::app
