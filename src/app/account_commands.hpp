#pragma once
// The account commands: check, open, register, claim and end the Yarno account session. A
// signed-in state is two halves that change together, the session token in the keychain and
// the current study-time account in the database; a sign-in or claim then starts a study-time
// sync. Session changes are ordered against a running sync by the state's busy flag and
// account generation. Account failures answer plain sentences (no code), local failures the
// generic public text.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "database/database.hpp"
#include "integrations/account/client.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::app {

struct AccountServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> vault;
  std::shared_ptr<integrations::account::AccountClient> client;
  std::shared_ptr<std::atomic<bool>> busy;
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  // Spawns a study-time sync without waiting for it.
  std::function<void()> start_sync;
  // Ends the session on the service in the background; the outcome is dropped.
  std::function<void(std::string token)> send_sign_out;
  // The step of the waits on the busy flag.
  std::chrono::milliseconds wait_step{10};
};

// The services of the shell: the state's vault, client and flags; syncs spawn on `runtime`.
AccountServices account_services(const CommandServices& services, asio::any_io_executor runtime);

// `get_account_connection`, `connect_account`, `register_account`, `claim_account` and
// `disconnect_account`.
void add_account_commands(Dispatcher& dispatcher, AccountServices services);

// {"connected":…,"email":…}; the e-mail is null when not connected.
Json account_connection_json(bool connected, const std::optional<std::string>& email);

}  // namespace yarno::app
