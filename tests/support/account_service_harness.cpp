#include "support/account_service_harness.hpp"

#include "core/json.hpp"

namespace yarno::testing {

using namespace account_service;

Result<void, std::string> RecordingMailer::send_confirmation(const std::string&, const std::string& link) {
  std::lock_guard lock(mutex_);
  if (failing_) return fail(std::string("relay refused"));
  links_.push_back(link);
  return {};
}

std::vector<std::string> RecordingMailer::links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

void RecordingMailer::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

std::optional<std::string> ScriptedAniListExchange::exchange(const std::string& code, const std::string&) {
  if (code == "good-code") return token;
  return std::nullopt;
}

ServiceConfig test_service_config() {
  ServiceConfig config;
  config.listen_address = "127.0.0.1";
  config.port = 0;
  config.local = true;
  config.public_origin = "http://127.0.0.1:47615";
  config.password_cost = minimum_password_cost();
  config.io_timeout = std::chrono::milliseconds(2000);
  config.idle_timeout = std::chrono::milliseconds(2000);
  config.worker_threads = 2;
  config.anilist_client_id = "4242";
  config.anilist_client_secret = "test-client-secret";
  config.anilist_authorize_url = "https://anilist.co/api/v2/oauth/authorize";
  return config;
}

RunningService::RunningService(ServiceConfig config, std::unique_ptr<AccountStore> store) {
  if (!store) {
    auto backend = open_sqlite_memory_backend();
    if (!backend.ok()) throw std::runtime_error("in-memory store");
    store = std::make_unique<AccountStore>(std::move(backend).value(), config.max_changes_per_reply);
  }
  ServiceParts parts;
  parts.store = std::move(store);
  auto mailer = std::make_unique<RecordingMailer>();
  mailer_ = mailer.get();
  parts.mailer = std::move(mailer);
  parts.anilist = std::make_unique<ScriptedAniListExchange>();
  parts.log = [](std::string_view) {};
  server_ = std::make_unique<Server>(std::make_shared<const ServiceConfig>(std::move(config)), std::move(parts));
  auto port = server_->listen();
  if (!port.ok()) throw std::runtime_error(port.error());
  port_ = *port;
  thread_ = std::thread([this] { server_->run(); });
}

RunningService::~RunningService() { stop(); }

void RunningService::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::optional<LoopbackReply> RunningService::send(std::string_view method, std::string_view target,
                                                  std::optional<std::string_view> body, std::string_view bearer) {
  LoopbackHttp http(port_);
  return http.send(method, target, body, bearer);
}

std::string RunningService::signed_in_token(const std::string& email, const std::string& password) {
  Json credentials = Json::object();
  credentials["email"] = email;
  credentials["password"] = password;
  auto registered = send("POST", "/api/desktop/accounts", json::write(credentials));
  if (!registered || registered->status != 201) return {};
  auto signed_in = send("POST", "/api/desktop/session", json::write(credentials));
  if (!signed_in || signed_in->status != 200) return {};
  auto session = json::parse_strict(signed_in->body);
  return session.ok() ? (*session)["token"].get<std::string>() : std::string();
}

}  // namespace yarno::testing
