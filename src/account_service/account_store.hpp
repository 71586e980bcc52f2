#pragma once
// The account service's store: accounts with their confirmation and hand-off, sessions, and
// each account's study-time segments with their change feed. One implementation over either
// engine of sql_backend.hpp.
//
// Secrets never reach the store in clear: passwords come as Argon2id strings, session tokens,
// hand-offs and confirmation codes as SHA-256 hashes. Every call is one transaction and
// blocking: call it from the service's worker pool, never from an I/O thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "account_service/records.hpp"
#include "account_service/sql_backend.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

struct AccountRow {
  std::int64_t id = 0;
  std::string email;
  std::string password_hash;
  bool confirmed = false;
};

struct NewRegistration {
  std::string email;
  std::string email_key;  // the address in ASCII lower case: one account per key
  std::string password_hash;
  std::string handoff_hash;
  UtcTime handoff_expires_at;
  // Absent: confirmed at once (local mode).
  std::optional<std::string> confirm_code_hash;
  UtcTime confirm_expires_at;
};

enum class RegistrationOutcome { Created, AlreadyConfirmed };

struct ClaimPending {};
struct ClaimUnknown {};
using ClaimOutcome = std::variant<ClaimUnknown, ClaimPending, AccountIdentity>;

struct NewSession {
  std::string token_hash;
  UtcTime expires_at;
};

class AccountStore {
 public:
  explicit AccountStore(std::unique_ptr<SqlBackend> backend, std::size_t max_changes_per_reply = kMaxSyncChanges);

  // Creates the account, or replaces the password, hand-off and code of an unconfirmed one
  // with the same key. A confirmed account of that key is left alone.
  Result<RegistrationOutcome> register_account(const NewRegistration& registration, UtcTime now);
  // Confirms the account whose unexpired code has this hash; false when there is none.
  Result<bool> confirm_account(std::string_view code_hash, UtcTime now);
  // Unknown or expired hand-off, not yet confirmed, or a new session for the account (the
  // hand-off is spent).
  Result<ClaimOutcome> claim(std::string_view handoff_hash, const NewSession& session, UtcTime now);
  Result<std::optional<AccountRow>> find_account(std::string_view email_key);
  // Adds a session; an account keeps at most its 64 newest sessions.
  Status create_session(std::int64_t account_id, const NewSession& session, UtcTime now);
  Result<std::optional<AccountIdentity>> session_identity(std::string_view token_hash, UtcTime now);
  Status delete_session(std::string_view token_hash);

  // Applies the operations once each (a repeated operation id is answered from the stored
  // segment), then answers the changes after the request's cursor, in cursor order.
  Result<SyncReply> sync(std::int64_t account_id, const SyncRequest& request, UtcTime now);

 private:
  std::unique_ptr<SqlBackend> backend_;
  std::size_t max_changes_;
};

}  // namespace yarno::account_service
