// The automated runs' network settings: routes and an extra CA are read only as given, and a
// malformed route turns the whole setting off.

#include "app/automation_network.hpp"

#include <gtest/gtest.h>

namespace yarno::app {
namespace {

TEST(AutomationNetwork, RoutesAndCaFileAreReadStrictly) {
  EXPECT_FALSE(automation_client_options(nullptr, nullptr, {}).has_value());
  EXPECT_FALSE(automation_client_options("", "", {}).has_value());

  auto both = automation_client_options("/tmp/ca.pem", "graphql.anilist.co:443=45123,s4.anilist.co:443=45124", {});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->extra_ca_file, std::filesystem::path("/tmp/ca.pem"));
  ASSERT_EQ(both->local_routes.size(), 2u);
  EXPECT_EQ(both->local_routes[0].host, "graphql.anilist.co");
  EXPECT_EQ(both->local_routes[0].port, 443);
  EXPECT_EQ(both->local_routes[0].local_port, 45123);
  EXPECT_EQ(both->local_routes[1].host, "s4.anilist.co");

  for (const char* bad : {"graphql.anilist.co=45123", "graphql.anilist.co:443", ":443=1", "host:443=0",
                          "host:443=70000", "host:x=1", "host:443=1,"}) {
    EXPECT_FALSE(automation_client_options(nullptr, bad, {}).has_value()) << bad;
  }
}

}  // namespace
}  // namespace yarno::app
