/*
 * Registers three WaniKani token commands, all run on the blocking pool and answered through
 * connection_json: report whether a token is stored, validate and save a new token, or remove it.
 * The services are copied into each handler. A missing credential vault makes each command fail
 * with CredentialServiceUnavailable when run, instead of leaving it unregistered.
 */
#include "app/wanikani_commands.hpp"

#include "integrations/wanikani/commands.hpp"

namespace yarno::app {

namespace {

namespace credentials = integrations::wanikani::credentials;
using integrations::wanikani::commands::connection_json;
using integrations::wanikani::commands::WaniKaniConnection;
using Vault = std::shared_ptr<credentials::CredentialVault>;

constexpr std::string_view kGet = "get_wanikani_connection";
constexpr std::string_view kSave = "save_wanikani_token";
constexpr std::string_view kDisconnect = "disconnect_wanikani";

Result<Vault> vault_of(const WaniKaniServices& s) {
  // Checked inside each pool step, so the command exists even without a vault and fails only when
  // run.
  if (s.credentials == nullptr) return AppError::CredentialServiceUnavailable;
  return s.credentials;
}

Result<PreparedCommand, std::string> prepare_get(const WaniKaniServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<WaniKaniConnection> {
        YARNO_TRY_ASSIGN(Vault vault, vault_of(s));
        YARNO_TRY_ASSIGN(auto token, vault->load());
        // Whatever is stored counts, even a text of the wrong shape: the next sync tells.
        return WaniKaniConnection{token.has_value()};
      },
      connection_json);
}

Result<PreparedCommand, std::string> prepare_save(const WaniKaniServices& s, const Json& args) {
  // Decoded while preparing, so a missing or non-string token fails before any pool work.
  YARNO_TRY_ASSIGN(std::string token, decode_argument<std::string>(kSave, args, "token", json::as_string));
  return blocking_command(
      [s, token = std::move(token)]() -> Result<WaniKaniConnection> {
        // Validated before the vault is looked up, so a malformed token is refused even when there
        // is no vault.
        YARNO_TRY(credentials::validate_token(token));
        YARNO_TRY_ASSIGN(Vault vault, vault_of(s));
        // Only a token that passed validation is saved; the answer then reports connected.
        YARNO_TRY(vault->save(token));
        return WaniKaniConnection{true};
      },
      connection_json);
}

Result<PreparedCommand, std::string> prepare_disconnect(const WaniKaniServices& s, const Json&) {
  return blocking_command(
      [s]() -> Result<WaniKaniConnection> {
        YARNO_TRY_ASSIGN(Vault vault, vault_of(s));
        // Only the token goes; the synced WaniKani data stays in the database.
        YARNO_TRY(vault->remove());
        return WaniKaniConnection{false};
      },
      connection_json);
}

}  // namespace

WaniKaniServices wanikani_services(const std::shared_ptr<State>& state) {
  // No state leaves the credentials empty, so every command fails with the unavailable error.
  if (state == nullptr) return {};
  return {state->wanikani_credentials};
}

void add_wanikani_commands(Dispatcher& dispatcher, WaniKaniServices services) {
  dispatcher.add(kGet, [services](const Json& args, const std::string&) { return prepare_get(services, args); });
  dispatcher.add(kSave, [services](const Json& args, const std::string&) { return prepare_save(services, args); });
  dispatcher.add(kDisconnect,
                 [services](const Json& args, const std::string&) { return prepare_disconnect(services, args); });
}

}  // namespace yarno::app
