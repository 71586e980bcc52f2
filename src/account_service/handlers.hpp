#pragma once
// The service's exchanges as plain functions: a request record in, a reply record or a
// `ServiceError` out. No socket, no HTTP: the route table (routes.hpp) decodes and encodes,
// the connection loop (server.hpp) does the I/O. Every function is blocking (password
// hashing, the store, mail) and runs on the worker pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account_service/account_store.hpp"
#include "account_service/config.hpp"
#include "account_service/mailer.hpp"
#include "account_service/rate_limiter.hpp"
#include "account_service/records.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"

namespace yarno::account_service {

// Answered as {"error":{"code":...,"message":...}}; the code is stable, the message never
// repeats a credential.
struct ServiceError {
  int status;
  std::string code;
  std::string message;
};

// What the handlers share: the configuration (immutable), the store (its own lock), the
// mailer and the two rate limiters (their own locks).
struct ServiceContext {
  const ServiceConfig& config;
  AccountStore& store;
  Mailer& mailer;
  RateLimiter& sign_in_limiter;
  RateLimiter& registration_limiter;
};

// 201 with a hand-off; 409 for a confirmed address, 400 for an address or password outside
// its rules, 429 past the rate limit, 503 when the confirmation mail could not be sent.
Result<RegistrationReply, ServiceError> register_account(const CredentialsRequest& request, const std::string& peer,
                                                         ServiceContext& context, UtcTime now);
// A new session; an unknown address and a wrong password give the same 401.
Result<AccountSession, ServiceError> sign_in(const CredentialsRequest& request, const std::string& peer,
                                             ServiceContext& context, UtcTime now);
// Nothing while the registration is unconfirmed (202); 404 for an unknown or spent hand-off.
Result<std::optional<AccountSession>, ServiceError> claim(const ClaimRequest& request, ServiceContext& context,
                                                          UtcTime now);
// The identity of a live session; 401 otherwise.
Result<AccountIdentity, ServiceError> check_session(std::string_view token, ServiceContext& context, UtcTime now);
Result<void, ServiceError> sign_out(std::string_view token, ServiceContext& context);
// For the account of a session that check_session accepted.
Result<SyncReply, ServiceError> sync_study_time(const AccountIdentity& account, const SyncRequest& request,
                                                ServiceContext& context, UtcTime now);
// True when the code confirmed an account.
Result<bool, ServiceError> confirm_registration(std::string_view code, ServiceContext& context, UtcTime now);

// The address rule of registration: 3 to 160 bytes, one "@" between non-empty parts, no
// white space or control character.
bool is_acceptable_email(std::string_view email);

}  // namespace yarno::account_service
