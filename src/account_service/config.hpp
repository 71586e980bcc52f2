#pragma once
// The account service's configuration: defaults, then one JSON file of settings
// (--config FILE), then the environment (YARNO_ACCOUNT_<NAME> for the setting <name>), then
// the command line. Secrets (the PostgreSQL connection string, the SMTP password, the AniList
// client secret) are best given through the environment; none of them is ever logged.
//
// --local is the learner's own service: loopback only, SQLite in a data folder, accounts
// confirmed at once (the learner is the only user), no e-mail.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account_service/secrets.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

struct RateLimitConfig {
  std::uint32_t sign_in_per_address = 30;
  std::uint32_t sign_in_per_account = 10;
  std::uint32_t registration_per_address = 10;
  std::chrono::seconds window{15 * 60};
};

struct ServiceConfig {
  std::string listen_address = "127.0.0.1";
  std::uint16_t port = 47615;
  bool local = false;
  std::optional<std::filesystem::path> tls_certificate;
  std::optional<std::filesystem::path> tls_key;
  // The origin learners reach the service at: links in e-mails and the AniList redirect.
  std::string public_origin;

  std::string store = "sqlite";  // "sqlite" or "postgresql"
  std::filesystem::path sqlite_path;
  std::string postgres_conninfo;  // secret
  std::size_t postgres_connections = 8;

  std::size_t max_connections = 512;
  std::size_t header_limit_bytes = 8 * 1024;
  std::chrono::milliseconds io_timeout{10'000};   // each read and write of a request
  std::chrono::milliseconds idle_timeout{30'000};  // a kept-alive connection waiting for its next request
  std::size_t io_threads = 2;
  std::size_t worker_threads = 4;
  std::size_t max_changes_per_reply = 500;
  PasswordCost password_cost;
  RateLimitConfig rate_limits;

  std::chrono::seconds session_lifetime{365 * 24 * 3600};
  std::chrono::seconds handoff_lifetime{3600};
  std::chrono::seconds confirmation_lifetime{48 * 3600};

  std::string smtp_url;  // "smtps://mail.example:465" or "smtp://...:587" (STARTTLS required)
  std::string smtp_user;
  std::string smtp_password;  // secret
  std::string mail_from;

  std::string anilist_client_id;
  std::string anilist_client_secret;  // secret
  std::string anilist_authorize_url = "https://anilist.co/api/v2/oauth/authorize";
  std::string anilist_token_url = "https://anilist.co/api/v2/oauth/token";

  // Holds the signed update manifests, "<target>-<arch>.json", placed by the operator.
  std::optional<std::filesystem::path> update_folder;
};

using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the command line (without the program name). The error is a sentence for the operator.
Result<ServiceConfig, std::string> load_config(const std::vector<std::string>& args, const EnvironmentReader& env,
                                               const std::filesystem::path& default_data_folder);
// Checks the combination: TLS or a loopback address, a mailer outside local mode, ...
Result<void, std::string> validate_config(const ServiceConfig& config);

bool is_loopback_address(std::string_view address);

}  // namespace yarno::account_service
