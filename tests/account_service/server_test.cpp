// The connection loop's bounds: keep-alive, the header limit, the idle time limit, the cap
// on connections, TLS with a certificate, and a stop that lets a request finish.

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <future>
#include <thread>

#include "core/json.hpp"
#include "http/client.hpp"
#include "support/account_service_harness.hpp"
#include "support/test_certificates.hpp"

namespace yarno::account_service {
namespace {

using testing::LoopbackHttp;
using testing::RunningService;

TEST(AccountServerTest, KeepsAConnectionForSeveralRequests) {
  RunningService service;
  LoopbackHttp http(service.port());
  for (int i = 0; i < 3; ++i) {
    auto reply = http.send("GET", "/health");
    ASSERT_TRUE(reply) << "request " << i;
    EXPECT_EQ(reply->status, 200);
  }
  // A refusal ends the connection: the rest of its bytes cannot be trusted.
  auto refused = http.send("GET", "/nowhere");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);
  EXPECT_TRUE(http.closed_by_server());
}

TEST(AccountServerTest, BoundsTheHeadAndTheWaitForIt) {
  auto config = testing::test_service_config();
  config.idle_timeout = std::chrono::milliseconds(300);
  config.io_timeout = std::chrono::milliseconds(300);
  RunningService service(config);
  {
    LoopbackHttp http(service.port());
    auto reply = http.send_raw("GET /health HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(16 * 1024, 'a') + "\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 431);
  }
  {
    LoopbackHttp http(service.port());
    auto reply = http.send_raw("NOT HTTP AT ALL\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
  }
  {
    // A client that says nothing is dropped after the time limit.
    LoopbackHttp http(service.port());
    EXPECT_TRUE(http.closed_by_server());
  }
}

TEST(AccountServerTest, RefusesConnectionsPastTheCap) {
  auto config = testing::test_service_config();
  config.max_connections = 2;
  RunningService service(config);
  auto first = std::make_unique<LoopbackHttp>(service.port());
  LoopbackHttp second(service.port());
  ASSERT_TRUE(first->send("GET", "/health"));
  ASSERT_TRUE(second.send("GET", "/health"));
  LoopbackHttp third(service.port());
  EXPECT_FALSE(third.send("GET", "/health"));
  // Once one leaves, a new connection is served.
  first.reset();
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    LoopbackHttp fourth(service.port());
    served = fourth.send("GET", "/health").has_value();
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

// Writes the test certificate and key as PEM files beside the CA.
void write_pem(const testing::TestCertificates& certs, const std::filesystem::path& cert, const std::filesystem::path& key) {
  FILE* c = std::fopen(cert.c_str(), "w");
  PEM_write_X509(c, certs.server_certificate());
  std::fclose(c);
  FILE* k = std::fopen(key.c_str(), "w");
  PEM_write_PrivateKey(k, certs.server_key(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(k);
}

TEST(AccountServerTest, ServesHttpsWithItsCertificate) {
  testing::TestCertificates certs({"account.example.test"});
  const auto dir = certs.ca_file().parent_path();
  write_pem(certs, dir / "server.pem", dir / "server.key");
  auto config = testing::test_service_config();
  config.tls_certificate = dir / "server.pem";
  config.tls_key = dir / "server.key";
  RunningService service(config);

  auto client = http::make_client(certs.client_options({"account.example.test"}, service.port()));
  ASSERT_TRUE(client.ok());
  http::Request request;
  request.url = "https://account.example.test:" + std::to_string(service.port()) + "/health";
  auto options = certs.client_options({"account.example.test"}, service.port());
  options.local_routes = {{"account.example.test", service.port(), service.port()}};
  client = http::make_client(options);
  auto reply = (*client)->send(request);
  ASSERT_TRUE(reply.ok()) << reply.error().detail;
  EXPECT_EQ(reply->status, 200);
  // Plain HTTP to the TLS port gets no answer.
  LoopbackHttp plain(service.port());
  EXPECT_FALSE(plain.send("GET", "/health"));
}

TEST(AccountServerTest, StopClosesIdleConnectionsAndEndsRun) {
  RunningService service;
  LoopbackHttp idle(service.port());
  ASSERT_TRUE(idle.send("GET", "/health"));
  auto stopped = std::async(std::launch::async, [&] { service.stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(idle.closed_by_server());
  LoopbackHttp late(service.port());
  EXPECT_FALSE(late.send("GET", "/health"));
}

}  // namespace
}  // namespace yarno::account_service
