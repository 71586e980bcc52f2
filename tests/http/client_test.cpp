#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/bounded_body.hpp"
#include "http/client.hpp"
#include "support/fake_https_server.hpp"
#include "support/account_service_harness.hpp"
#include "support/raw_https_server.hpp"

namespace yarno::http {
namespace {

using testing::FakeHttpsServer;
using testing::FakeResponse;

// BoundedBody(limit) gives up as soon as a declared length or the running total passes the limit,
// and take then yields nullopt; exactly at the limit it keeps the bytes. With limit 4, frames ab,
// c, de reach 5 on the last frame and lose the whole body.
TEST(BoundedBodyTest, KeepsBodiesUpToTheLimitAndGivesUpBeyondIt) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> declared;
    std::vector<std::string> frames;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"declared at the limit", 4, {"abcd"}, "abcd"},
      {"declared one over the limit", 5, {}, std::nullopt},
      {"frames up to the limit", std::nullopt, {"ab", "cd"}, "abcd"},
      {"earlier frames fit, the last one passes the limit", std::nullopt, {"ab", "c", "de"}, std::nullopt},
      {"one frame over the limit", std::nullopt, {"abcde"}, std::nullopt},
      {"empty body", 0, {}, ""},
      {"empty frames", std::nullopt, {"", "", ""}, ""},
  };
  for (const auto& c : cases) {
    // A fresh buffer for each case, since a buffer that gave up stays given up.
    BoundedBody body(4);
    if (c.declared) body.declare_length(*c.declared);
    for (const auto& frame : c.frames) body.append(frame);
    EXPECT_EQ(std::move(body).take(), c.expected) << c.name;
  }
}

// After give_up every append returns false and take gives nullopt, even though 3 bytes under the
// limit were already kept.
TEST(BoundedBodyTest, NothingIsTakenAfterGivingUp) {
  BoundedBody body(10);
  EXPECT_TRUE(body.append("abc"));
  body.give_up();
  EXPECT_FALSE(body.append("d"));
  EXPECT_EQ(std::move(body).take(), std::nullopt);
}

// Records a test failure when make_client fails and returns nullptr in that case.
std::shared_ptr<Client> client_for(ClientOptions options) {
  auto client = make_client(std::move(options));
  EXPECT_TRUE(client.ok());
  return client.ok() ? *client : nullptr;
}

// The same 64 KiB limit end to end: with a declared length and with 1000-byte chunks, one byte
// over loses the body while the request still succeeds with status 200.
TEST(HttpClientTest, BodyLimitAgainstTheServer) {
  constexpr std::size_t kLimit = 64 * 1024;
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t chunk_size;  // 0: with a declared length
    bool kept;
  };
  const Case cases[] = {
      {"declared length at the limit", kLimit, 0, true},
      {"declared length one byte over", kLimit + 1, 0, false},
      {"chunked at the limit", kLimit, 1000, true},
      {"chunked one byte over", kLimit + 1, 1000, false},
      {"empty body", 0, 0, true},
  };
  FakeHttpsServer server;
  auto client = client_for(server.client_options());
  for (const auto& c : cases) {
    // Registering /body again each loop replaces the previous case's handler, which captures the
    // current case by reference.
    server.on("GET", "/body", [&](const testing::FakeRequest&) {
      FakeResponse res;
      res.body = std::string(c.size, 'x');
      res.chunk_size = c.chunk_size;
      return res;
    });
    Request request{.url = server.url("/body"), .max_body_bytes = kLimit};
    auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error().detail;
    EXPECT_EQ(response->status, 200) << c.name;
    if (c.kept) {
      ASSERT_TRUE(response->body.has_value()) << c.name;
      EXPECT_EQ(response->body->size(), c.size) << c.name;
      EXPECT_EQ(response->body_loss, Response::BodyLoss::None) << c.name;
    } else {
      EXPECT_FALSE(response->body.has_value()) << c.name;
      EXPECT_EQ(response->body_loss, Response::BodyLoss::TooLong) << c.name;
    }
  }
}

// Header names match without regard to case on both sides, the query string reaches the server in
// the target, and Host is the URL's host rather than the local address the route leads to.
TEST(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  FakeHttpsServer server;
  server.on("POST", "/echo", [](const testing::FakeRequest& req) {
    FakeResponse res;
    res.status = 201;
    res.headers = {{"X-Seen", req.header("authorization")}};
    res.body = req.body;
    return res;
  });
  auto client = client_for(server.client_options());
  Request request{.method = "POST",
                  .url = server.url("/echo?x=1"),
                  .headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}},
                  .body = std::string(R"({"a":1})")};
  auto response = client->send(request);
  ASSERT_TRUE(response.ok()) << response.error().detail;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->header("x-seen"), "Bearer abc");
  EXPECT_EQ(response->body, R"({"a":1})");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/echo?x=1");
  EXPECT_EQ(seen[0].header("host"), "api.example.test");
}

// Without max_redirects a 302 comes back with its header and body; plain http to a non-loopback
// host and a relative URL both fail as InvalidRequest, so /target is never requested.
TEST(HttpClientTest, HttpsOnlyClientReturnsRedirectsAsTheyAreAndRefusesPlainHttp) {
  FakeHttpsServer server;
  server.on("GET", "/start", [&](const testing::FakeRequest&) {
    FakeResponse res;
    res.status = 302;
    res.headers = {{"Location", server.url("/target")}};
    res.body = "moved";
    return res;
  });
  server.on("GET", "/target", [](const testing::FakeRequest&) { return FakeResponse{.body = "target"}; });
  auto client = client_for(server.client_options());

  auto redirect = client->send({.url = server.url("/start")});
  ASSERT_TRUE(redirect.ok()) << redirect.error().detail;
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->header("location"), server.url("/target"));
  EXPECT_EQ(redirect->body, "moved");

  auto plain = client->send({.url = "http://api.example.test/target"});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind, Error::InvalidRequest);

  auto relative = client->send({.url = "/target"});
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().kind, Error::InvalidRequest);

  for (const auto& seen : server.requests()) EXPECT_NE(seen.path, "/target");
}

TEST(HttpClientTest, ReachesPlainHttpOnlyOnTheLoopbackInterface) {
  testing::RunningService service;
  auto client = client_for(ClientOptions{});
  const std::string port = std::to_string(service.port());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto local = client->send({.url = "http://" + host + ":" + port + "/health"});
    ASSERT_TRUE(local.ok()) << host << ": " << local.error().detail;
    EXPECT_EQ(local->status, 200) << host;
  }
  const std::string refused_urls[] = {"http://127.0.0.1.example.test:" + port + "/health", "http://10.0.0.1/health",
                                      "http://localhost.example.test/health", "ftp://127.0.0.1/health"};
  for (const std::string& url : refused_urls) {
    auto refused = client->send({.url = url});
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error().kind, Error::InvalidRequest) << url;
  }
}

// An empty user_agent sends no User-Agent header, which the fake server reads back as empty text.
TEST(HttpClientTest, SendsNoUserAgentWhenItHasNone) {
  FakeHttpsServer server;
  server.on("GET", "/x", [](const testing::FakeRequest&) { return FakeResponse{.body = "x"}; });
  auto options = server.client_options();
  options.user_agent.clear();
  ASSERT_TRUE(client_for(options)->send({.url = server.url("/x")}).ok());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("user-agent"), "");
}

// With max_redirects set, a 301 to https is followed through to its 200, while a 302 to plain http
// fails the request.
TEST(HttpClientTest, FollowsRedirectsOnlyWhenAskedAndNeverToPlainHttp) {
  FakeHttpsServer server;
  server.on("GET", "/secure", [&](const testing::FakeRequest&) {
    return FakeResponse{.status = 301, .headers = {{"Location", server.url("/target")}}};
  });
  server.on("GET", "/insecure", [&](const testing::FakeRequest&) {
    return FakeResponse{.status = 302, .headers = {{"Location", "http://api.example.test/target"}}};
  });
  server.on("GET", "/target", [](const testing::FakeRequest&) { return FakeResponse{.body = "target"}; });
  auto options = server.client_options();
  options.max_redirects = 3;
  auto client = client_for(options);

  auto followed = client->send({.url = server.url("/secure")});
  ASSERT_TRUE(followed.ok()) << followed.error().detail;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "target");

  auto downgraded = client->send({.url = server.url("/insecure")});
  EXPECT_FALSE(downgraded.ok());
}

// Each redirect target is put to redirect_policy, with the URLs visited so far, before it is
// requested; a refusal becomes Error::Redirect with the policy's text as detail.
TEST(HttpClientTest, RedirectPolicyDecidesEachRedirectBeforeItIsFollowed) {
  FakeHttpsServer server({"api.example.test", "files.example.test"});
  server.on("POST", "/upload", [](const testing::FakeRequest&) {
    return FakeResponse{.status = 303, .headers = {{"Location", "/hop"}}, .body = "see other"};
  });
  server.on("GET", "/hop", [&](const testing::FakeRequest&) {
    return FakeResponse{.status = 302,
                        .headers = {{"Location", server.url("/file", "files.example.test")}},
                        .body = std::string(4096, 'r')};
  });
  server.on("GET", "/file", [](const testing::FakeRequest& req) {
    return FakeResponse{.body = "file for " + req.header("authorization") + "|" + req.header("cookie")};
  });
  server.on("GET", "/loop", [&](const testing::FakeRequest&) {
    return FakeResponse{.status = 307, .headers = {{"Location", server.url("/loop")}}};
  });

  std::vector<std::pair<std::string, std::vector<std::string>>> asked;
  bool refuse_files = false;
  auto options = server.client_options();
  options.max_redirects = 3;
  // Logs each call and refuses the files host only while refuse_files is set.
  options.redirect_policy = [&](std::string_view target, const std::vector<std::string>& visited) -> Result<void, std::string> {
    asked.emplace_back(std::string(target), visited);
    if (refuse_files && target.find("files.example.test") != std::string_view::npos)
      return fail(std::string("not that host"));
    return {};
  };
  auto client = client_for(options);
  Request upload{.method = "POST",
                 .url = server.url("/upload"),
                 .headers = {{"Authorization", "Bearer abc"}, {"Cookie", "a=b"}, {"X-Kept", "1"}},
                 .body = std::string("data")};

  // Streamed: the redirect answers' bodies never reach the sink; credentials stay behind when
  // the host changes, and the 303 turns the POST into a GET.
  std::string streamed;
  // The sink sees only the final answer's body, never the 303's text or the 4096-byte 302 body.
  auto followed = client->stream(upload, [&](std::string_view chunk, const Response& head) {
    EXPECT_EQ(head.status, 200);
    streamed += chunk;
    return true;
  });
  ASSERT_TRUE(followed.ok()) << followed.error().detail;
  EXPECT_EQ(followed->status, 200);
  // Authorization and Cookie were both dropped on the move to files.example.test, so the handler
  // sees empty text on both sides of the bar.
  EXPECT_EQ(streamed, "file for |");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, server.url("/hop"));
  // The relative Location /hop is resolved against the upload URL before the policy sees it, and
  // the first visited list holds only the start.
  EXPECT_EQ(asked[0].second, std::vector<std::string>{server.url("/upload")});
  EXPECT_EQ(asked[1].first, server.url("/file", "files.example.test"));
  EXPECT_EQ(asked[1].second, (std::vector<std::string>{server.url("/upload"), server.url("/hop")}));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].header("authorization"), "Bearer abc");  // same host: kept
  // Headers other than credentials survive the host change.
  EXPECT_EQ(seen[2].header("x-kept"), "1");

  // A refusal ends the request before the refused target is asked for.
  refuse_files = true;
  auto refused = client->send(upload);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, Error::Redirect);
  EXPECT_EQ(refused.error().detail, "not that host");
  // Only /upload and /hop are asked again; the refused file host is not contacted, so 3 + 2 = 5
  // requests.
  EXPECT_EQ(server.requests().size(), 5u);

  // The policy allows everything, `max_redirects` still ends a loop.
  asked.clear();
  auto loop = client->send({.url = server.url("/loop")});
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().kind, Error::Redirect);
  // The policy is asked three times, once per allowed redirect, and the fourth redirect passes
  // max_redirects before it is asked about.
  EXPECT_EQ(asked.size(), 3u);
}

// receive_chunk_bytes caps each piece handed to the sink at 16 KiB although the server sends 100
// KiB chunks, and max_body_bytes still applies: one byte short of 300 KiB gives TooLong with no
// body.
TEST(HttpClientTest, StreamedBodyKeepsTheLimitAndTheChunkSize) {
  FakeHttpsServer server;
  server.on("GET", "/big", [](const testing::FakeRequest&) {
    return FakeResponse{.body = std::string(300 * 1024, 'b'), .chunk_size = 100 * 1024};
  });
  auto options = server.client_options();
  options.receive_chunk_bytes = 16 * 1024;
  auto client = client_for(options);
  std::size_t total = 0;
  std::size_t largest = 0;
  auto sink = [&](std::string_view chunk, const Response&) {
    total += chunk.size();
    largest = std::max(largest, chunk.size());
    return true;
  };
  auto whole = client->stream({.url = server.url("/big"), .max_body_bytes = 300 * 1024}, sink);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole->body.has_value());
  EXPECT_EQ(total, 300u * 1024);
  EXPECT_LE(largest, 16u * 1024);

  auto cut = client->stream({.url = server.url("/big"), .max_body_bytes = 300 * 1024 - 1}, sink);
  ASSERT_TRUE(cut.ok());
  EXPECT_FALSE(cut->body.has_value());
  EXPECT_EQ(cut->body_loss, Response::BodyLoss::TooLong);
}

// A CR LF inside a header value is refused as InvalidRequest and nothing reaches the server.
TEST(HttpClientTest, RefusesBrokenHeadersBeforeSending) {
  FakeHttpsServer server;
  auto client = client_for(server.client_options());
  auto response = client->send({.url = server.url("/x"), .headers = {{"X-A", "b\r\nX-Injected: 1"}}});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, Error::InvalidRequest);
  EXPECT_TRUE(server.requests().empty());
}

// Without the test CA the handshake fails, and a route that sends another host name to this server
// fails the host name check; both are Error::Tls.
TEST(HttpClientTest, ChecksCertificatesAndHostNames) {
  FakeHttpsServer server({"api.example.test"});
  server.on("GET", "/", [](const testing::FakeRequest&) { return FakeResponse{}; });

  auto untrusting = server.client_options();
  untrusting.extra_ca_file.reset();
  auto refused = client_for(untrusting)->send({.url = server.url("/")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, Error::Tls);

  auto other_host = server.client_options();
  other_host.local_routes.push_back({"other.example.test", 443, server.port()});
  auto mismatch = client_for(other_host)->send({.url = "https://other.example.test/"});
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().kind, Error::Tls);
}

// A 300 ms total timeout ends a request the server delays by 5 s, well inside the test's 3 s
// bound.
TEST(HttpClientTest, StopsAtTheTotalTimeout) {
  FakeHttpsServer server;
  server.on("GET", "/slow", [](const testing::FakeRequest&) {
    return FakeResponse{.body = "late", .delay = std::chrono::seconds(5)};
  });
  auto options = server.client_options();
  options.total_timeout = std::chrono::milliseconds(300);
  auto client = client_for(options);
  auto started = std::chrono::steady_clock::now();
  auto response = client->send({.url = server.url("/slow")});
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, Error::Timeout);
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// A trailer ends the chunked body but never shows up as a header; a body cut short, declared or
// chunked, keeps the request ok but loses the body as BrokenOff; a 204 gives an empty body.
TEST(HttpClientTest, BodiesOnTheWireThatAServerLibraryWillNotWrite) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"chunked body ending with a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\nConnection: close\r\n\r\n"
       "4\r\nabcd\r\n3\r\nefg\r\n0\r\nX-Checksum: 123\r\n\r\n",
       "abcdefg"},
      {"body cut short of its declared length",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabcd", std::nullopt},
      {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nab",
       std::nullopt},
      {"empty body", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    testing::RawHttpsServer server(c.answer);
    auto response = client_for(server.client_options())->send({.url = server.url("/raw"), .max_body_bytes = 64});
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error().detail;
    EXPECT_EQ(response->body, c.body) << c.name;
    EXPECT_EQ(response->body_loss, c.body ? Response::BodyLoss::None : Response::BodyLoss::BrokenOff) << c.name;
    EXPECT_FALSE(response->header("x-checksum")) << c.name;
  }
}

// The limit sits one byte under the declared 100000, the smallest gap that must be refused, while
// the total timeout is longer than the test's 3 s bound.
TEST(HttpClientTest, OversizedDeclaredLengthIsRefusedWithoutWaitingForTheBody) {
  // The server declares a long body and then sends nothing: a client that read on would
  // wait for the timeout.
  testing::RawHttpsServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", /*hold_open=*/true);
  auto options = server.client_options();
  options.total_timeout = std::chrono::seconds(5);
  auto started = std::chrono::steady_clock::now();
  auto response = client_for(options)->send({.url = server.url("/big"), .max_body_bytes = 99999});
  ASSERT_TRUE(response.ok()) << response.error().detail;
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->body);
  EXPECT_EQ(response->body_loss, Response::BodyLoss::TooLong);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// An extra CA file that cannot be read fails make_client itself with Error::Tls, before any
// request is made.
TEST(HttpClientTest, UnreadableExtraCaFileIsRefused) {
  ClientOptions options;
  options.extra_ca_file = "/nonexistent/ca.pem";
  auto client = make_client(options);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().kind, Error::Tls);
}

}  // namespace
}  // namespace yarno::http
