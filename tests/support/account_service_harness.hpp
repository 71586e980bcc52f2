#pragma once
// The account service on 127.0.0.1 for tests: the real server and store in this process,
// on a free port, with a recording mailer and a scripted AniList exchange in place of the
// outside services. `send` talks to it over a fresh kept-alive connection per call.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account_service/server.hpp"
#include "support/loopback_http.hpp"

namespace yarno::testing {

class RecordingMailer final : public account_service::Mailer {
 public:
  Result<void, std::string> send_confirmation(const std::string& to, const std::string& link) override;
  // The confirmation links sent so far.
  std::vector<std::string> links() const;
  void set_failing(bool failing);

 private:
  mutable std::mutex mutex_;  // guards links_ and failing_
  std::vector<std::string> links_;
  bool failing_ = false;
};

class ScriptedAniListExchange final : public account_service::AniListTokenExchange {
 public:
  std::optional<std::string> exchange(const std::string& code, const std::string& redirect_uri) override;
  // The token answered for the code "good-code"; any other code is refused.
  std::string token = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
};

// Settings that keep tests quick: the cheapest password hash, small time limits.
account_service::ServiceConfig test_service_config();

class RunningService {
 public:
  // Without a store the service opens a new in-memory SQLite store.
  explicit RunningService(account_service::ServiceConfig config = test_service_config(),
                          std::unique_ptr<account_service::AccountStore> store = nullptr);
  ~RunningService();

  std::uint16_t port() const { return port_; }
  RecordingMailer& mailer() { return *mailer_; }
  std::optional<LoopbackReply> send(std::string_view method, std::string_view target,
                                    std::optional<std::string_view> body = std::nullopt, std::string_view bearer = {});
  // Registers (and in local mode claims) an account; answers its session token.
  std::string signed_in_token(const std::string& email, const std::string& password = "correct horse battery");
  void stop();

 private:
  RecordingMailer* mailer_ = nullptr;
  std::unique_ptr<account_service::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace yarno::testing
