// The AniList sign-in relay and the update manifests, as the app's windows meet them.

#include <gtest/gtest.h>

#include <fstream>

#include "account_service/anilist_relay.hpp"
#include "account_service/update_manifest.hpp"
#include "support/account_service_harness.hpp"
#include "support/fake_https_server.hpp"

namespace yarno::account_service {
namespace {

constexpr std::string_view kState = "0f6a3c1e9b2d4c8fa1e07b5d3c9e2f41";

TEST(AniListRelayTest, SendsTheWindowToAniListAndBackWithTheToken) {
  testing::RunningService service;
  struct Case {
    std::string name;
    std::string query;
    int status;
    std::string location;  // "" when there is none
  };
  const std::string callback = "http://127.0.0.1:47615/oauth/anilist/callback#";
  const std::string state(kState);
  const Case cases[] = {
      {"start", "state=" + state, 302,
       "https://anilist.co/api/v2/oauth/authorize?client_id=4242&redirect_uri=http%3A%2F%2F127.0.0.1%3A47615%2Foauth%"
       "2Fanilist%2Fstart&response_type=code&state=" + state},
      {"code traded", "code=good-code&state=" + state, 302,
       callback + "access_token=eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl&state=" + state},
      {"code refused by AniList", "code=stale&state=" + state, 302, callback + "error=server_error&state=" + state},
      {"learner refused", "error=access_denied&state=" + state, 302, callback + "error=access_denied&state=" + state},
      {"no state", "", 400, ""},
      {"state in capitals", "state=0F6A3C1E9B2D4C8FA1E07B5D3C9E2F41", 400, ""},
      {"state twice", "state=" + state + "&state=" + state, 400, ""},
      {"state with markup", "state=%3Cscript%3E", 400, ""},
  };
  for (const Case& c : cases) {
    auto reply = service.send("GET", "/oauth/anilist/start?" + c.query);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
    EXPECT_EQ(reply->header("Location"), c.location) << c.name;
    EXPECT_EQ(reply->body.find("<script>"), std::string::npos) << c.name;
  }
}

TEST(AniListRelayTest, TradesTheCodeWithTheClientSecret) {
  testing::FakeHttpsServer anilist({"anilist.co"});
  anilist.on("POST", "/api/v2/oauth/token", [](const testing::FakeRequest& request) {
    auto body = json::parse_strict(request.body);
    if (!body.ok() || (*body)["client_secret"] != "s3cret" || (*body)["code"] != "abc") return testing::FakeResponse{400};
    return testing::FakeResponse{200, {}, "application/json",
                                 R"({"token_type":"Bearer","expires_in":31536000,"access_token":"tok.en-1"})"};
  });
  ServiceConfig config;
  config.anilist_client_id = "4242";
  config.anilist_client_secret = "s3cret";
  config.anilist_token_url = "https://127.0.0.1:" + std::to_string(anilist.port()) + "/api/v2/oauth/token";
  auto exchange = make_anilist_token_exchange(config, anilist.ca_file().string());
  EXPECT_EQ(exchange->exchange("abc", "https://account.yarno.app/oauth/anilist/start"), "tok.en-1");
  EXPECT_EQ(exchange->exchange("other", "https://account.yarno.app/oauth/anilist/start"), std::nullopt);
  auto sent = json::parse_strict(anilist.requests().at(0).body);
  EXPECT_EQ((*sent)["grant_type"], "authorization_code");
  EXPECT_EQ((*sent)["redirect_uri"], "https://account.yarno.app/oauth/anilist/start");
}

TEST(UpdateManifestTest, ServesANewerManifestAsPlaced) {
  const auto folder = std::filesystem::temp_directory_path() / ("yarno-updates-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string manifest =
      R"({"version":"0.2.0","notes":"Faster line breakdowns.","pub_date":"2026-03-01T00:00:00Z",)"
      R"("platforms":{"linux-x86_64":{"url":"https://releases.yarno.app/yarno-0.2.0.tar.gz","signature":"dW50cnVzdGVk"}}})";
  std::ofstream(folder / "linux-x86_64.json") << manifest;
  struct Case {
    std::string name;
    std::string path;
    std::optional<int> status;  // nothing: not an update path (404)
  };
  const Case cases[] = {
      {"older app", "linux/x86_64/0.1.0", 200},
      {"same version", "linux/x86_64/0.2.0", 204},
      {"newer app", "linux/x86_64/0.10.0", 204},
      {"no manifest for the platform", "darwin/aarch64/0.1.0", 204},
      {"a path escape", "../x86_64/0.1.0", std::nullopt},
      {"not a version", "linux/x86_64/latest", std::nullopt},
      {"too many parts", "linux/x86_64/0.1.0/x", std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = update_manifest(folder, c.path);
    ASSERT_EQ(answer.has_value(), c.status.has_value()) << c.name;
    if (!answer) continue;
    EXPECT_EQ(answer->status, *c.status) << c.name;
    if (answer->status == 200) EXPECT_EQ(answer->body, manifest) << c.name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace yarno::account_service
