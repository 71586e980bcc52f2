// The exchanges the app relies on, over HTTP on 127.0.0.1: registration, claim, sign-in,
// session check, sign-out and study-time sync, with their refusals.

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/uuid.hpp"
#include "support/account_service_harness.hpp"

namespace yarno::account_service {
namespace {

using testing::RunningService;

std::string credentials(std::string_view email, std::string_view password) {
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password;
  return json::write(body);
}

std::string claim_body(std::string_view handoff) {
  Json body = Json::object();
  body["handoff"] = handoff;
  return json::write(body);
}

Json body_of(const std::optional<testing::LoopbackReply>& reply) {
  auto json = json::parse_strict(reply ? reply->body : "");
  return json.ok() ? *json : Json();
}

std::string sync_body(std::int64_t cursor, const std::string& operation_id, const std::string& uid) {
  return R"({"cursor":)" + std::to_string(cursor) + R"(,"operations":[{"operationId":")" + operation_id +
         R"(","segment":{"activity":"immersion","baseRevision":0,"deletedAt":null,"languageCode":"ja",)"
         R"("lastActiveAt":"2026-03-01T20:24:00+00:00","startedAt":"2026-03-01T20:00:00+00:00","uid":")" +
         uid + R"("}}],"version":1})";
}

TEST(AccountRoutesTest, LocalModeRegistersClaimsChecksAndSignsOut) {
  RunningService service;
  auto registered = service.send("POST", "/api/desktop/accounts", credentials("learner@example.jp", "kotoba-no-mori-42"));
  ASSERT_TRUE(registered);
  ASSERT_EQ(registered->status, 201);
  const std::string handoff = body_of(registered)["handoff"].get<std::string>();
  EXPECT_GE(handoff.size(), 1u);
  EXPECT_LE(handoff.size(), 128u);

  auto claimed = service.send("POST", "/api/desktop/session/claim", claim_body(handoff));
  ASSERT_EQ(claimed->status, 200);
  Json session = body_of(claimed);
  const std::string token = session["token"].get<std::string>();
  EXPECT_GE(token.size(), 40u);
  EXPECT_LE(token.size(), 256u);
  EXPECT_EQ(session["email"], "learner@example.jp");
  EXPECT_GE(session["accountId"].get<std::int64_t>(), 1);

  auto check = service.send("GET", "/api/desktop/session", std::nullopt, token);
  ASSERT_EQ(check->status, 200);
  EXPECT_EQ(body_of(check)["accountId"], session["accountId"]);
  EXPECT_EQ(service.send("POST", "/api/desktop/session/claim", claim_body(handoff))->status, 404);

  auto again = service.send("POST", "/api/desktop/session", credentials("LEARNER@example.jp", "kotoba-no-mori-42"));
  ASSERT_EQ(again->status, 200);
  EXPECT_NE(body_of(again)["token"], session["token"]);

  EXPECT_EQ(service.send("DELETE", "/api/desktop/session", std::nullopt, token)->status, 204);
  EXPECT_EQ(service.send("GET", "/api/desktop/session", std::nullopt, token)->status, 401);
  // The other session lives on.
  EXPECT_EQ(service.send("GET", "/api/desktop/session", std::nullopt, body_of(again)["token"].get<std::string>())->status,
            200);
}

TEST(AccountRoutesTest, AMailedRegistrationIsClaimedOnceConfirmed) {
  auto config = testing::test_service_config();
  config.local = false;
  RunningService service(config);
  auto registered = service.send("POST", "/api/desktop/accounts", credentials("mei@example.jp", "natsu-matsuri-2026"));
  ASSERT_EQ(registered->status, 201);
  const std::string handoff = body_of(registered)["handoff"].get<std::string>();
  ASSERT_EQ(service.mailer().links().size(), 1u);
  const std::string link = service.mailer().links()[0];
  ASSERT_TRUE(link.starts_with("http://127.0.0.1:47615/api/desktop/accounts/confirm?code="));

  EXPECT_EQ(service.send("POST", "/api/desktop/session/claim", claim_body(handoff))->status, 202);
  EXPECT_EQ(service.send("POST", "/api/desktop/session/claim", claim_body(handoff))->status, 202);
  EXPECT_EQ(service.send("POST", "/api/desktop/session", credentials("mei@example.jp", "natsu-matsuri-2026"))->status, 403);

  const std::string target = link.substr(std::string("http://127.0.0.1:47615").size());
  auto confirmed = service.send("GET", target);
  EXPECT_EQ(confirmed->status, 200);
  EXPECT_NE(confirmed->body.find("confirmed"), std::string::npos);
  EXPECT_EQ(service.send("GET", target)->status, 404);  // spent

  auto claimed = service.send("POST", "/api/desktop/session/claim", claim_body(handoff));
  ASSERT_EQ(claimed->status, 200);
  EXPECT_EQ(body_of(claimed)["email"], "mei@example.jp");
  EXPECT_EQ(service.send("POST", "/api/desktop/accounts", credentials("mei@example.jp", "natsu-matsuri-2026"))->status,
            409);

  service.mailer().set_failing(true);
  EXPECT_EQ(service.send("POST", "/api/desktop/accounts", credentials("ren@example.jp", "natsu-matsuri-2026"))->status,
            503);
}

TEST(AccountRoutesTest, RefusesRegistrationsOutsideTheRules) {
  RunningService service;
  struct Case {
    std::string name;
    std::string email;
    std::string password;
    int status;
  };
  const Case cases[] = {
      {"password of 11 bytes", "a@b.jp", "12345678901", 400},
      {"password of 12 bytes", "a@b.jp", "123456789012", 201},
      {"password of 72 bytes", "c@d.jp", std::string(72, 'x'), 201},
      {"password of 73 bytes", "e@f.jp", std::string(73, 'x'), 400},
      {"e-mail of 2 bytes", "a@", "123456789012", 400},
      {"e-mail without @", "learner.example.jp", "123456789012", 400},
      {"e-mail with a line break", "a@b.jp\r\nBcc: x@y.z", "123456789012", 400},
      {"e-mail of 161 bytes", std::string(150, 'a') + "@example.jp", "123456789012", 400},
  };
  for (const Case& c : cases) {
    auto reply = service.send("POST", "/api/desktop/accounts", credentials(c.email, c.password));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
    if (c.status != 201) {
      EXPECT_EQ(body_of(reply)["error"]["code"], "invalid_registration") << c.name;
      EXPECT_EQ(reply->body.find(c.password), std::string::npos) << c.name;
    }
  }
}

TEST(AccountRoutesTest, AWrongPasswordAndAnUnknownAccountLookTheSame) {
  RunningService service;
  ASSERT_FALSE(service.signed_in_token("learner@example.jp", "kotoba-no-mori-42").empty());
  auto wrong = service.send("POST", "/api/desktop/session", credentials("learner@example.jp", "kotoba-no-mori-43"));
  auto unknown = service.send("POST", "/api/desktop/session", credentials("nobody@example.jp", "kotoba-no-mori-42"));
  ASSERT_TRUE(wrong && unknown);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(wrong->status, unknown->status);
  EXPECT_EQ(wrong->body, unknown->body);
  EXPECT_EQ(wrong->body.find("kotoba"), std::string::npos);
  // Bearer refusals: none, malformed, well-formed but unknown.
  for (const std::string& token : {std::string(), std::string("x"), std::string(43, 'A')}) {
    EXPECT_EQ(service.send("GET", "/api/desktop/session", std::nullopt, token)->status, 401) << token;
  }
}

TEST(AccountRoutesTest, RepeatedSignInsOfOneAccountAreLimited) {
  auto config = testing::test_service_config();
  config.rate_limits.sign_in_per_account = 3;
  RunningService service(config);
  ASSERT_FALSE(service.signed_in_token("learner@example.jp", "kotoba-no-mori-42").empty());  // 1 attempt
  int last = 0;
  for (int i = 0; i < 3; ++i) {
    last = service.send("POST", "/api/desktop/session", credentials("learner@example.jp", "wrong password!"))->status;
  }
  EXPECT_EQ(last, 429);
  // Even the right password waits now; another account does not.
  EXPECT_EQ(service.send("POST", "/api/desktop/session", credentials("learner@example.jp", "kotoba-no-mori-42"))->status,
            429);
  EXPECT_EQ(service.send("POST", "/api/desktop/session", credentials("other@example.jp", "kotoba-no-mori-42"))->status,
            401);
}

TEST(AccountRoutesTest, SyncRoundTripOverHttp) {
  RunningService service;
  const std::string token = service.signed_in_token("learner@example.jp");
  const std::string operation = new_uid_v7(), uid = new_uid_v7();
  auto reply = service.send("POST", "/api/desktop/study-time/sync", sync_body(0, operation, uid), token);
  ASSERT_EQ(reply->status, 200);
  Json answer = body_of(reply);
  EXPECT_EQ(answer["version"], 1);
  EXPECT_EQ(answer["hasMore"], false);
  ASSERT_EQ(answer["acknowledgements"].size(), 1u);
  EXPECT_EQ(answer["acknowledgements"][0]["operationId"], operation);
  EXPECT_EQ(answer["acknowledgements"][0]["segment"]["uid"], uid);
  EXPECT_EQ(answer["acknowledgements"][0]["segment"]["revision"], 1);
  ASSERT_EQ(answer["changes"].size(), 1u);
  EXPECT_EQ(answer["cursor"], answer["changes"][0]["cursor"]);

  // Without a session nothing is read or stored.
  EXPECT_EQ(service.send("POST", "/api/desktop/study-time/sync", sync_body(0, new_uid_v7(), new_uid_v7()))->status, 401);
}

TEST(AccountRoutesTest, RefusedBodiesStoreNothing) {
  RunningService service;
  const std::string token = service.signed_in_token("learner@example.jp");
  const std::string uid = new_uid_v7();
  const std::string valid = sync_body(0, new_uid_v7(), uid);
  std::string padded = valid;
  padded.insert(padded.size() - 1, ",\"padding\":\"" + std::string(130 * 1024, 'x') + "\"");
  std::string repeated = valid;
  repeated.insert(repeated.size() - 1, ",\"cursor\":0");
  std::string late = valid;
  late.replace(late.find("2026-03-01T20:24:00"), 19, "2026-03-01T19:24:00");
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"over the body limit", padded, 413},
      {"malformed JSON", valid.substr(0, valid.size() - 1), 400},
      {"a repeated key", repeated, 400},
      {"version 2", std::string(valid).replace(valid.find("\"version\":1"), 11, "\"version\":2"), 400},
      {"last activity before its start", late, 400},
      {"an unknown activity", std::string(valid).replace(valid.find("immersion"), 9, "Immersion"), 400},
  };
  for (const Case& c : cases) {
    auto reply = service.send("POST", "/api/desktop/study-time/sync", c.body, token);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
  }
  auto feed = body_of(service.send("POST", "/api/desktop/study-time/sync", R"({"cursor":0,"operations":[],"version":1})",
                                   token));
  EXPECT_TRUE(feed["changes"].empty());
  // Refused credentials bodies create no account either.
  std::string twice = R"({"email":"a@b.jp","email":"c@d.jp","password":"123456789012"})";
  EXPECT_EQ(service.send("POST", "/api/desktop/accounts", twice)->status, 400);
  EXPECT_EQ(service.send("POST", "/api/desktop/session", credentials("a@b.jp", "123456789012"))->status, 401);
}

TEST(AccountRoutesTest, UnknownPathsAndMethodsAreRefused) {
  RunningService service;
  EXPECT_EQ(service.send("GET", "/api/desktop/nothing")->status, 404);
  EXPECT_EQ(service.send("PUT", "/api/desktop/session")->status, 405);
  auto health = service.send("GET", "/health");
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(body_of(health)["status"], "ok");
}

}  // namespace
}  // namespace yarno::account_service
