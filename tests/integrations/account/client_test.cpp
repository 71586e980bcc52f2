// The account service exchanges on the wire: bodies and headers sent, the session, identity and
// registration records read within their byte and value limits, and the sentence each outcome
// becomes. Only 401 and 403 end a session; an outage never does.

#include "integrations/account/client.hpp"

#include <gtest/gtest.h>

#include "support/fake_https_server.hpp"
#include "support/raw_https_server.hpp"

namespace yarno::integrations::account {
namespace {

using testing::FakeHttpsServer;
using testing::FakeRequest;
using testing::FakeResponse;

constexpr const char* kHost = "account.yarno.test";
const std::string kToken40(40, 't');

std::string session_body(std::string token, std::string id = "42", std::string extra = "") {
  return "{\"accountId\":" + id + ",\"email\":\"learner@example.test\",\"token\":\"" + token + "\"" + extra + "}";
}

class AccountClientTest : public ::testing::Test {
 protected:
  AccountClient client(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto options = server_.client_options();
    options.total_timeout = timeout;
    options.user_agent.clear();
    auto http = http::make_client(options);
    EXPECT_TRUE(http.ok());
    return AccountClient(*http, std::string("https://") + kHost + "/");
  }
  void answer(std::string method, std::string path, FakeResponse response) {
    server_.on(std::move(method), std::move(path), [response](const FakeRequest&) { return response; });
  }
  FakeHttpsServer server_{{kHost}};
};

TEST_F(AccountClientTest, SessionAnswersAreReadWithinTheirLimits) {
  struct Case {
    const char* name;
    FakeResponse response;
    bool accepted;
  };
  const std::string padding_2048 = [] {
    std::string body = session_body(std::string(40, 't'), "42", ",\"pad\":\"\"");
    return session_body(std::string(40, 't'), "42", ",\"pad\":\"" + std::string(2048 - body.size(), 'x') + "\"");
  }();
  ASSERT_EQ(padding_2048.size(), 2048u);
  const Case cases[] = {
      {"token of 40 ASCII bytes", {.body = session_body(std::string(40, 't'))}, true},
      {"token of 256 ASCII bytes", {.body = session_body(std::string(256, 't'))}, true},
      {"token of 39 bytes", {.body = session_body(std::string(39, 't'))}, false},
      {"token of 257 bytes", {.body = session_body(std::string(257, 't'))}, false},
      {"token with a byte of 128 or more", {.body = session_body(std::string(39, 't') + "\xc3\xa9")}, false},
      {"account id 0", {.body = session_body(kToken40, "0")}, false},
      {"account id as a string", {.body = session_body(kToken40, "\"42\"")}, false},
      {"account id with a fraction", {.body = session_body(kToken40, "42.5")}, false},
      {"unknown keys are skipped", {.body = session_body(kToken40, "42", ",\"plan\":{\"a\":[1]}")}, true},
      {"a repeated key", {.body = session_body(kToken40, "42", ",\"token\":\"" + kToken40 + "\"")}, false},
      {"trailing data", {.body = session_body(kToken40) + " x"}, false},
      {"an e-mail of 161 bytes",
       {.body = "{\"accountId\":1,\"email\":\"" + std::string(161, 'e') + "\",\"token\":\"" + kToken40 + "\"}"},
       false},
      {"exactly 2048 bytes", {.body = padding_2048}, true},
      {"2048 bytes without a length", {.body = padding_2048, .chunk_size = 512}, true},
      {"2049 bytes declared", {.body = padding_2048 + " "}, false},
      {"2049 bytes without a length", {.body = padding_2048 + " ", .chunk_size = 512}, false},
      {"204 with no body", {.status = 204}, false},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server({kHost});
    server.on("POST", "/api/desktop/session", [&](const FakeRequest&) { return c.response; });
    auto http = http::make_client(server.client_options());
    AccountClient account(*http, std::string("https://") + kHost);
    auto session = account.sign_in("learner@example.test", "pw");
    EXPECT_EQ(session.ok(), c.accepted) << c.name;
    if (!c.accepted && !session.ok()) EXPECT_EQ(session.error(), sentence::kInvalidResponse) << c.name;
  }
}

TEST_F(AccountClientTest, ABodyCutShortIsAnInvalidResponseAndKeepsTheSession) {
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n"
                          "{\"accountId\":42,\"email\":\"learner@example.test\",\"tok";
  testing::RawHttpsServer server(cut, false, {kHost});
  auto http = http::make_client(server.client_options());
  AccountClient account(*http, std::string("https://") + kHost);
  auto session = account.sign_in("a@b.c", "pw");
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error(), sentence::kInvalidResponse);
  SessionCheck check = account.check_session(kToken40);
  ASSERT_TRUE(std::holds_alternative<SessionUnverified>(check));
  EXPECT_EQ(std::get<SessionUnverified>(check).sentence, sentence::kInvalidResponse);
}

TEST_F(AccountClientTest, SignInSendsTheTypedCredentialsAndTellsRefusalsApart) {
  answer("POST", "/api/desktop/session", {.status = 401, .body = "{}"});
  auto refused = client().sign_in(" Learner@Example.test ", "pass\"word");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), sentence::kNotAccepted);
  ASSERT_EQ(server_.requests().size(), 1u);
  const FakeRequest sent = server_.requests()[0];
  EXPECT_EQ(sent.body, "{\"email\":\" Learner@Example.test \",\"password\":\"pass\\\"word\"}");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("user-agent"), "");
  EXPECT_EQ(sent.path, "/api/desktop/session");

  FakeHttpsServer redirecting({kHost});
  redirecting.on("POST", "/api/desktop/session", [](const FakeRequest&) {
    return FakeResponse{.status = 302, .headers = {{"Location", "https://account.yarno.test/elsewhere"}}};
  });
  auto http = http::make_client(redirecting.client_options());
  auto redirected = AccountClient(*http, "https://account.yarno.test").sign_in("a@b.c", "pw");
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error(), sentence::kNotAccepted);
  EXPECT_EQ(redirecting.requests().size(), 1u);

  auto nobody = http::make_client({.total_timeout = std::chrono::seconds(2)});
  auto unreachable = AccountClient(*nobody, "https://127.0.0.1:9").sign_in("a@b.c", "pw");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error(), sentence::kUnreachable);
}

TEST_F(AccountClientTest, RegistrationAnswersAndTheirHandOffs) {
  struct Case {
    const char* name;
    FakeResponse response;
    std::optional<std::string> handoff;
    std::optional<std::string_view> error;
  };
  const Case cases[] = {
      {"201 with a hand-off", {.status = 201, .body = "{\"handoff\":\"h-1\"}"}, "h-1", {}},
      {"201 with a null hand-off", {.status = 201, .body = "{\"handoff\":null}"}, {}, {}},
      {"201 without a body", {.status = 201, .body = ""}, {}, {}},
      {"201 with a 129-byte hand-off", {.status = 201, .body = "{\"handoff\":\"" + std::string(129, 'h') + "\"}"}, {}, {}},
      {"201 with a non-ASCII hand-off", {.status = 201, .body = "{\"handoff\":\"h\xc3\xa9\"}"}, {}, {}},
      {"201 with an oversize body", {.status = 201, .body = "{\"handoff\":\"h\",\"x\":\"" + std::string(2100, 'x') + "\"}"}, {}, {}},
      {"200 instead of 201", {.status = 200, .body = "{\"handoff\":\"h-1\"}"}, {}, sentence::kNotCreated},
      {"302", {.status = 302}, {}, sentence::kNotCreated},
      {"409", {.status = 409}, {}, sentence::kNotCreated},
      {"429", {.status = 429}, {}, sentence::kTooManyRegistrations},
      {"503", {.status = 503}, {}, sentence::kConfirmationNotSent},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server({kHost});
    server.on("POST", "/api/desktop/accounts", [&](const FakeRequest&) { return c.response; });
    auto http = http::make_client(server.client_options());
    auto result = AccountClient(*http, "https://account.yarno.test").register_account("a@b.c", "twelve chars");
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name;
      EXPECT_EQ(*result, c.handoff) << c.name;
    }
  }
}

TEST_F(AccountClientTest, AClaimIsPendingUntilConfirmed) {
  int calls = 0;
  server_.on("POST", "/api/desktop/session/claim", [&](const FakeRequest&) {
    return ++calls == 1 ? FakeResponse{.status = 202, .body = "{}"} : FakeResponse{.body = session_body(kToken40)};
  });
  auto account = client();
  auto pending = account.claim("h-1");
  ASSERT_TRUE(pending.ok());
  EXPECT_FALSE(pending->has_value());
  auto claimed = account.claim("h-1");
  ASSERT_TRUE(claimed.ok());
  ASSERT_TRUE(claimed->has_value());
  EXPECT_EQ((*claimed)->account_id, 42);
  EXPECT_EQ(server_.requests()[0].body, "{\"handoff\":\"h-1\"}");

  FakeHttpsServer refusing({kHost});
  refusing.on("POST", "/api/desktop/session/claim", [](const FakeRequest&) { return FakeResponse{.status = 410}; });
  auto http = http::make_client(refusing.client_options());
  auto refused = AccountClient(*http, "https://account.yarno.test").claim("h-1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), sentence::kClaimFailed);
}

TEST_F(AccountClientTest, OnlyUnauthorisedAndForbiddenEndASession) {
  struct Case {
    const char* name;
    FakeResponse response;
    int expected;  // 0 valid, 1 rejected, 2 unverified
    std::string_view sentence = {};
  };
  const Case cases[] = {
      {"200 with an identity", {.body = "{\"email\":\"a@b.c\",\"accountId\":7}"}, 0},
      {"401", {.status = 401}, 1},
      {"403", {.status = 403}, 1},
      {"500", {.status = 500}, 2, sentence::kCannotVerify},
      {"503", {.status = 503}, 2, sentence::kCannotVerify},
      {"302", {.status = 302, .headers = {{"Location", "https://account.yarno.test/x"}}}, 2, sentence::kCannotVerify},
      {"429", {.status = 429}, 2, sentence::kCannotVerify},
      {"a timeout", {.body = "{}", .delay = std::chrono::milliseconds(1500)}, 2, sentence::kCannotVerify},
      {"200 with an account id of 0", {.body = "{\"email\":\"a@b.c\",\"accountId\":0}"}, 2, sentence::kInvalidResponse},
      {"200 over 2048 bytes", {.body = "{\"email\":\"a@b.c\",\"accountId\":7,\"x\":\"" + std::string(2048, 'x') + "\"}"},
       2, sentence::kInvalidResponse},
  };
  for (const Case& c : cases) {
    FakeHttpsServer server({kHost});
    server.on("GET", "/api/desktop/session", [&](const FakeRequest&) { return c.response; });
    auto options = server.client_options();
    options.total_timeout = std::chrono::milliseconds(700);
    auto http = http::make_client(options);
    SessionCheck check = AccountClient(*http, "https://account.yarno.test").check_session(kToken40);
    EXPECT_EQ(static_cast<int>(check.index()), c.expected) << c.name;
    if (auto* unverified = std::get_if<SessionUnverified>(&check)) EXPECT_EQ(unverified->sentence, c.sentence) << c.name;
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer " + kToken40) << c.name;
  }
}

}  // namespace
}  // namespace yarno::integrations::account
