/*
 * Carries out the account exchanges over the store, the mailer and the two rate limiters held in a
 * ServiceContext. Secrets come from new_secret; the store receives only their secret_hash, and the
 * plain value goes back to the caller once. from_store turns every store failure into the same 500
 * reply, so store details never reach a client. Token-shaped inputs are screened by is_token_form
 * before any hashing or store call, and a malformed one is answered as if it were unknown.
 */
#include "account_service/handlers.hpp"

#include <algorithm>

#include "account_service/secrets.hpp"
#include "core/text.hpp"

namespace yarno::account_service {

namespace {

// One generic message for every store or hashing failure, whatever the cause.
ServiceError store_failure() { return {500, "internal", "The account service could not complete the request."}; }
ServiceError unauthorized() { return {401, "unauthorized", "The session is not valid."}; }
ServiceError too_many() { return {429, "rate_limited", "Too many attempts. Try again later."}; }

// ASCII lower-casing only. This key serves for lookup and for the per-account limiter, while the
// address as typed is kept for storage and mail.
std::string email_key(std::string_view email) { return text::ascii_lower(email); }

// Keeps the value and drops the store's error in favour of the generic 500.
template <class T>
Result<T, ServiceError> from_store(Result<T> result) {
  if (!result.ok()) return fail(store_failure());
  return std::move(result).value();
}

Result<void, ServiceError> from_store(Status status) {
  if (!status.ok()) return fail(store_failure());
  return {};
}

// A bearer token the service could have issued: 43 URL-safe Base64 characters.
bool is_token_form(std::string_view token) {
  return token.size() >= 40 && token.size() <= 256 && std::all_of(token.begin(), token.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_';
         });
}

Result<AccountSession, ServiceError> open_session(std::int64_t account_id, std::string email, ServiceContext& context,
                                                  UtcTime now) {
  // Only the hash of the token is stored, with an expiry of now plus session_lifetime; the plain
  // token is returned to the client this once.
  std::string token = new_secret();
  NewSession session{secret_hash(token), now + context.config.session_lifetime};
  YARNO_TRY(from_store(context.store.create_session(account_id, session, now)));
  return AccountSession{account_id, std::move(email), std::move(token)};
}

}  // namespace

// Examples: "a@b" passes, while "@b", "a@", "a@b@c" and "a b@c" fail.
bool is_acceptable_email(std::string_view email) {
  if (email.size() < kMinRegistrationEmailBytes || email.size() > kMaxEmailBytes) return false;
  if (!text::is_valid_utf8(email) || text::has_control(email)) return false;
  // These bytes would break the angle-bracketed address that the mailer puts in the envelope and
  // the To header.
  if (std::any_of(email.begin(), email.end(), [](char c) { return c == ' ' || c == '<' || c == '>'; })) return false;
  auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < email.size() && email.find('@', at + 1) == std::string_view::npos;
}

Result<RegistrationReply, ServiceError> register_account(const CredentialsRequest& request, const std::string& peer,
                                                         ServiceContext& context, UtcTime now) {
  // The request is checked before the rate limiter is consulted.
  if (!is_acceptable_email(request.email) || request.password.size() < kMinPasswordBytes ||
      request.password.size() > kMaxRegistrationPasswordBytes) {
    return fail(ServiceError{400, "invalid_registration", "Use a valid email and a password of 12 to 72 bytes."});
  }
  if (!context.registration_limiter.allow("address:" + peer, context.config.rate_limits.registration_per_address, now)) {
    return fail(too_many());
  }
  // A hashing failure gets the same generic 500 as a store failure.
  auto password_hash = hash_password(request.password, context.config.password_cost);
  if (!password_hash) return fail(store_failure());
  // Two separate secrets. The hand-off goes back to the app for claim; the code goes into the
  // mailed link. In local mode the store receives no confirmation code hash.
  const std::string handoff = new_secret();
  const std::string code = new_secret();
  NewRegistration registration{request.email,
                               email_key(request.email),
                               *password_hash,
                               secret_hash(handoff),
                               now + context.config.handoff_lifetime,
                               context.config.local ? std::nullopt : std::optional(secret_hash(code)),
                               now + context.config.confirmation_lifetime};
  YARNO_TRY_ASSIGN(auto outcome, from_store(context.store.register_account(registration, now)));
  // Only an already confirmed address stops here; every other outcome goes on to the mail step.
  if (outcome == RegistrationOutcome::AlreadyConfirmed) {
    return fail(ServiceError{409, "account_exists", "An account with this address exists. Sign in instead."});
  }
  // The mail is sent after the registration is stored, so a 503 leaves the stored registration in
  // place.
  if (!context.config.local) {
    const std::string link = context.config.public_origin + "/api/desktop/accounts/confirm?code=" + code;
    if (!context.mailer.send_confirmation(request.email, link).ok()) {
      return fail(ServiceError{503, "mail_unavailable", "The confirmation email could not be sent."});
    }
  }
  return RegistrationReply{handoff};
}

Result<AccountSession, ServiceError> sign_in(const CredentialsRequest& request, const std::string& peer,
                                             ServiceContext& context, UtcTime now) {
  // The same refusal covers input that is too long, an unknown address and a wrong password.
  const ServiceError refused{401, "invalid_credentials", "That email or password was not accepted."};
  if (request.email.size() > kMaxEmailBytes || request.password.size() > kMaxSignInPasswordBytes) {
    return fail(refused);
  }
  const auto& limits = context.config.rate_limits;
  const std::string key = email_key(request.email);
  // Because of the short-circuit, the account key is consulted only when the address key was
  // allowed.
  if (!context.sign_in_limiter.allow("address:" + peer, limits.sign_in_per_address, now) ||
      !context.sign_in_limiter.allow("account:" + key, limits.sign_in_per_account, now)) {
    return fail(too_many());
  }
  YARNO_TRY_ASSIGN(auto account, from_store(context.store.find_account(key)));
  if (!account) {
    // A password verification runs even with no account, so this path does the same kind of work
    // before giving the same refusal.
    verify_password_of_nobody(request.password, context.config.password_cost);
    return fail(refused);
  }
  if (!verify_password(request.password, account->password_hash)) return fail(refused);
  // An unconfirmed account is revealed only to a caller whose password was verified.
  if (!account->confirmed) {
    return fail(ServiceError{403, "unconfirmed", "Confirm the account from the email first."});
  }
  return open_session(account->id, account->email, context, now);
}

Result<std::optional<AccountSession>, ServiceError> claim(const ClaimRequest& request, ServiceContext& context,
                                                          UtcTime now) {
  const ServiceError unknown{404, "unknown_handoff", "That confirmation could not be completed."};
  if (request.handoff.empty() || request.handoff.size() > kMaxHandoffBytes) return fail(unknown);
  // The session is minted before the store call, which receives only its hash. When the outcome is
  // pending or unknown, the plain token is dropped.
  std::string token = new_secret();
  NewSession session{secret_hash(token), now + context.config.session_lifetime};
  YARNO_TRY_ASSIGN(auto outcome, from_store(context.store.claim(secret_hash(request.handoff), session, now)));
  if (std::holds_alternative<ClaimUnknown>(outcome)) return fail(unknown);
  // Still pending: an empty optional, which the route answers as 202.
  if (std::holds_alternative<ClaimPending>(outcome)) return std::optional<AccountSession>{};
  auto& identity = std::get<AccountIdentity>(outcome);
  return std::optional<AccountSession>(AccountSession{identity.account_id, identity.email, std::move(token)});
}

Result<AccountIdentity, ServiceError> check_session(std::string_view token, ServiceContext& context, UtcTime now) {
  if (!is_token_form(token)) return fail(unauthorized());
  YARNO_TRY_ASSIGN(auto identity, from_store(context.store.session_identity(secret_hash(token), now)));
  if (!identity) return fail(unauthorized());
  return *identity;
}

Result<void, ServiceError> sign_out(std::string_view token, ServiceContext& context) {
  if (!is_token_form(token)) return fail(unauthorized());
  return from_store(context.store.delete_session(secret_hash(token)));
}

Result<SyncReply, ServiceError> sync_study_time(const AccountIdentity& account, const SyncRequest& request,
                                                ServiceContext& context, UtcTime now) {
  return from_store(context.store.sync(account.account_id, request, now));
}

Result<bool, ServiceError> confirm_registration(std::string_view code, ServiceContext& context, UtcTime now) {
  // A code of the wrong shape gives false, the same as an unknown code, not an error.
  if (!is_token_form(code)) return false;
  return from_store(context.store.confirm_account(secret_hash(code), now));
}

}  // namespace yarno::account_service
