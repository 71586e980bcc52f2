// The AniList sign-in pieces without a window: the state, the relay addresses, reading the
// token out of the callback, where the sign-in window may go, and the one-shot result slot.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <thread>

#include "integrations/anilist/commands/oauth.hpp"

namespace yarno::integrations::anilist::commands {
namespace {

constexpr const char* kState = "3f2b8c1d9e4a47b6a0c5d7e8f9a1b2c3";
// The shape of a real AniList access token (a JWT).
const std::string kToken =
    "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxNTU0MiIsImp0aSI6IjhmZTQ3In0.dGhpcyBpcyBhIHNpZ25hdHVyZQ";
const std::string kCallback = "https://account.yarno.app/oauth/anilist/callback";

TEST(AniListOAuth, TheStateIsThirtyTwoFreshLowerCaseHexDigits) {
  const std::string a = new_oauth_state(), b = new_oauth_state();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_EQ(a[12], '4');  // a version 4 UUID
  EXPECT_NE(a, b);
}

TEST(AniListOAuth, RelayAddressesJoinTheAccountOrigin) {
  EXPECT_EQ(oauth_start_url("https://account.yarno.app/", kState).value(),
            std::string("https://account.yarno.app/oauth/anilist/start?state=") + kState);
  EXPECT_EQ(oauth_url("http://127.0.0.1:8787/", kOAuthCallbackPath).value(),
            "http://127.0.0.1:8787/oauth/anilist/callback");
  for (const char* bad : {"", "account.yarno.app", "https://account.yarno.app/api/", "ftp://account.yarno.app/",
                          "https://account.yarno.app/?x=1"}) {
    auto url = oauth_url(bad, kOAuthStartPath);
    ASSERT_FALSE(url.ok()) << bad;
    EXPECT_EQ(url.error(), AppError::AniListUnavailable) << bad;
  }
}

TEST(AniListOAuth, TheTokenComesOnlyFromTheFragmentWithOurState) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<AppError::Variant> error;  // none: the token
  };
  const std::string state = std::string("state=") + kState;
  const Case cases[] = {
      {"token, type and state", kCallback + "#access_token=" + kToken + "&token_type=Bearer&expires_in=31536000&" + state,
       std::nullopt},
      {"state first, percent escapes and an empty pair", kCallback + "#" + state + "&&access_token=" + kToken,
       std::nullopt},
      {"no fragment", kCallback + "?access_token=" + kToken + "&" + state, AppError::AniListAuthorizationFailed},
      {"state in the query only", kCallback + "?" + state + "#access_token=" + kToken,
       AppError::AniListAuthorizationFailed},
      {"two equal states", kCallback + "#access_token=" + kToken + "&" + state + "&" + state,
       AppError::AniListAuthorizationFailed},
      {"two tokens", kCallback + "#access_token=" + kToken + "&access_token=" + kToken + "&" + state,
       AppError::AniListAuthorizationFailed},
      {"another state", kCallback + "#access_token=" + kToken + "&state=3f2b8c1d9e4a47b6a0c5d7e8f9a1b2c4",
       AppError::AniListAuthorizationFailed},
      {"a longer state", kCallback + "#access_token=" + kToken + "&" + state + "0", AppError::AniListAuthorizationFailed},
      {"no state", kCallback + "#access_token=" + kToken, AppError::AniListAuthorizationFailed},
      {"refused with our state", kCallback + "#error=access_denied&" + state, AppError::AniListConnectionCancelled},
      {"refused without a state", kCallback + "#error=access_denied", AppError::AniListAuthorizationFailed},
      {"another error is not a refusal", kCallback + "#error=server_error&" + state,
       AppError::AniListAuthorizationFailed},
      {"no token", kCallback + "#token_type=Bearer&" + state, AppError::AniListAuthorizationFailed},
      {"a token of the wrong shape", kCallback + "#access_token=short&" + state, AppError::InvalidToken},
      {"a token with a space (\"+\")", kCallback + "#access_token=" + kToken + "+x&" + state, AppError::InvalidToken},
      {"a broken escape", kCallback + "#access_token=%zz&" + state, AppError::AniListAuthorizationFailed},
  };
  for (const auto& c : cases) {
    auto token = oauth_token_from_callback(c.url, kState);
    if (!c.error) {
      ASSERT_TRUE(token.ok()) << c.name;
      EXPECT_EQ(*token, kToken) << c.name;
    } else {
      ASSERT_FALSE(token.ok()) << c.name;
      EXPECT_EQ(token.error(), *c.error) << c.name;
    }
  }
}

TEST(AniListOAuth, TheWindowMayShowTheStartPageAndTheAniListSiteOverHttpsOnly) {
  const OAuthNavigationRules rules{std::string("https://account.yarno.app/oauth/anilist/start?state=") + kState,
                                   kCallback, "anilist.co"};
  struct Case {
    const char* url;
    OAuthNavigation expected;
  };
  const Case cases[] = {
      {"https://account.yarno.app/oauth/anilist/callback#access_token=x", OAuthNavigation::callback},
      {"https://account.yarno.app/oauth/anilist/callback?from=relay", OAuthNavigation::callback},
      {"https://account.yarno.app:443/oauth/anilist/callback", OAuthNavigation::callback},
      {"https://account.yarno.app/oauth/anilist/start?state=other#x", OAuthNavigation::allow},
      {"https://anilist.co/api/v2/oauth/authorize?client_id=15542&response_type=code", OAuthNavigation::allow},
      {"https://anilist.co/login", OAuthNavigation::allow},
      {"http://anilist.co/login", OAuthNavigation::frame_only},
      {"https://www.anilist.co/login", OAuthNavigation::frame_only},
      {"https://anilist.co.example.net/", OAuthNavigation::frame_only},
      {"https://www.google.com/recaptcha/api2/anchor", OAuthNavigation::frame_only},
      {"http://account.yarno.app/oauth/anilist/callback", OAuthNavigation::frame_only},
      {"https://account.yarno.app:8443/oauth/anilist/callback", OAuthNavigation::frame_only},
      {"https://account.yarno.app/oauth/anilist/callback/", OAuthNavigation::frame_only},
      {"https://account.yarno.app/", OAuthNavigation::frame_only},
      {"about:blank", OAuthNavigation::frame_only},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_oauth_navigation(rules, c.url), c.expected) << c.url;
}

TEST(AniListOAuth, TheSlotKeepsTheFirstResultAndWakesItsWaiter) {
  asio::io_context io;
  auto slot = std::make_shared<OAuthResultSlot>();
  std::optional<Result<std::string>> got;
  asio::co_spawn(io, [slot, &got]() -> asio::awaitable<void> { got = co_await slot->wait(); }, asio::detached);
  io.poll();
  EXPECT_FALSE(got.has_value());
  std::thread window([slot] {
    send_oauth_result(slot, std::string("first"));
    send_oauth_result(slot, AppError::AniListConnectionCancelled);
  });
  window.join();
  io.restart();
  io.run_for(std::chrono::seconds(2));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->ok());
  EXPECT_EQ(**got, "first");

  // A result delivered before anyone waits is there at once.
  auto early = std::make_shared<OAuthResultSlot>();
  EXPECT_TRUE(early->send(AppError::AniListAuthorizationFailed));
  EXPECT_FALSE(early->send(std::string("late")));
  got.reset();
  asio::co_spawn(io, [early, &got]() -> asio::awaitable<void> { got = co_await early->wait(); }, asio::detached);
  io.restart();
  io.run_for(std::chrono::seconds(2));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->error(), AppError::AniListAuthorizationFailed);
}

}  // namespace
}  // namespace yarno::integrations::anilist::commands
