// The test build's command line: routes are read strictly, a known option without its value
// stops the start, and the WebDriver's own arguments pass untouched.

#include "app/test_app_options.hpp"

#include <gtest/gtest.h>

namespace yarno::app {
namespace {

// The unknown trailing option is ignored without failing the parse.
TEST(TestAppOptions, ReadsEveryOptionAndLeavesOthersAlone) {
  // Repeated --route and --sign-in-certificate-host options add up, and are kept in the order
  // given.
  auto options = parse_test_app_options(
      {"--automation", "--test-ca", "/tmp/ca.pem", "--route", "graphql.anilist.co:443=45123", "--route",
       "account.yarno.app:8443=65535", "--sign-in-origin", "http://127.0.0.1:4100/", "--sign-in-site-host",
       "127.0.0.1", "--sign-in-certificate", "/tmp/cert.pem", "--sign-in-certificate-host", "127.0.0.1",
       "--sign-in-certificate-host", "localhost", "--unknown"});
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options->test_ca_file, std::filesystem::path("/tmp/ca.pem"));
  ASSERT_EQ(options->test_routes.size(), 2u);
  EXPECT_EQ(options->test_routes[0].host, "graphql.anilist.co");
  EXPECT_EQ(options->test_routes[0].port, 443);
  EXPECT_EQ(options->test_routes[0].local_port, 45123);
  EXPECT_EQ(options->test_routes[1].host, "account.yarno.app");
  EXPECT_EQ(options->test_routes[1].port, 8443);
  // 65535 is accepted as a local port, the highest that fits in 16 bits.
  EXPECT_EQ(options->test_routes[1].local_port, 65535);
  EXPECT_EQ(options->sign_in.account_api_origin, "http://127.0.0.1:4100/");
  EXPECT_EQ(options->sign_in.anilist_site_host, "127.0.0.1");
  EXPECT_EQ(options->sign_in.certificate_file, std::filesystem::path("/tmp/cert.pem"));
  EXPECT_EQ(options->sign_in.certificate_hosts, (std::vector<std::string>{"127.0.0.1", "localhost"}));

  // With no optional flags, each optional field stays empty and the route list is empty.
  auto none = parse_test_app_options({"--automation"});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->test_ca_file.has_value());
  EXPECT_TRUE(none->test_routes.empty());
  EXPECT_FALSE(none->sign_in.account_api_origin.has_value());
  EXPECT_FALSE(none->sign_in.certificate_file.has_value());
}

TEST(TestAppOptions, RefusesMalformedRoutesAndMissingValues) {
  // Refused forms are a missing port, a missing local port, an empty host, a zero remote or local
  // port, 70000 (past 65535), a non-numeric port, an empty local port, and two routes in one
  // value.
  for (std::string_view bad : {"graphql.anilist.co=45123", "graphql.anilist.co:443", ":443=1", "host:443=0",
                               "host:0=1", "host:443=70000", "host:x=1", "host:443=", "host:443=1,other:443=2"}) {
    auto options = parse_test_app_options({"--route", bad});
    EXPECT_FALSE(options.ok()) << bad;
  }
  for (std::string_view name : {"--test-ca", "--route", "--sign-in-origin", "--sign-in-site-host",
                                "--sign-in-certificate", "--sign-in-certificate-host"}) {
    // A known option given as the last argument, or followed by an empty value, must fail the
    // parse.
    EXPECT_FALSE(parse_test_app_options({name}).ok()) << name;
    EXPECT_FALSE(parse_test_app_options({name, ""}).ok()) << name;
  }
}

}  // namespace
}  // namespace yarno::app
