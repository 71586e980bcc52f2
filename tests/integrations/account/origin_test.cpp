// The account service origin check: the maker's https origin, and a service on this machine
// over plain http.

#include <gtest/gtest.h>

#include <string_view>

#include "integrations/account/origin.hpp"

namespace yarno::integrations::account {
namespace {

TEST(AccountOriginTest, OnlyThePlainHttpsOriginOfTheServicePasses) {
  struct Case {
    const char* origin;
    bool valid;
  };
  const Case cases[] = {
      {"https://account.yarno.app/", true},
      {"https://account.yarno.app", true},
      {"http://account.yarno.app/", false},
      {"https://account.yarno.app:443/", true},
      {"https://ACCOUNT.yarno.app/", true},
      {"https://account.yarno.app/?", false},
      {"https://account.yarno.app/#", false},
      {"https://account.yarno.app:8443/", false},
      {"https://user:pw@account.yarno.app/", false},
      {"https://account.yarno.app/api/", false},
      {"https://account.yarno.app/?x=1", false},
      {"https://account.yarno.app/#top", false},
      {"https://evil.example/", false},
      {"https://account.yarno.app.evil.example/", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_account_api_origin(c.origin, "account.yarno.app"), c.valid) << c.origin;
  }
}

TEST(AccountOriginTest, AServiceOnThisMachineIsReachedOverPlainHttpOnly) {
  struct Case {
    std::string_view origin;
    std::string_view host;
    bool valid;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47615/", "127.0.0.1", true},
      {"http://127.0.0.1/", "127.0.0.1", true},
      {"http://[::1]:47615/", "::1", true},
      {"https://127.0.0.1:47615/", "127.0.0.1", false},
      {"http://127.0.0.1:47615/api", "127.0.0.1", false},
      {"http://user@127.0.0.1:47615/", "127.0.0.1", false},
      {"http://127.0.0.1:47615/", "account.yarno.app", false},
      {"http://127.0.0.2:47615/", "127.0.0.2", false},
      {"http://localhost:47615/", "localhost", true},
      {"http://localhost.evil.example:47615/", "localhost.evil.example", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_account_api_origin(c.origin, c.host), c.valid) << c.origin;
  }
}

}  // namespace
}  // namespace yarno::integrations::account
