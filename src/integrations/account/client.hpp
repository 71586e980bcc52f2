#pragma once
// The wire side of the Yarno account service: the endpoints below the compiled-in origin,
// their bodies, the records read back within their byte and value limits, and what each
// outcome means as one of the account sentences. Every call blocks: run it on the pool.
//
// The session token is a credential: it only ever goes into the Authorization header and is
// never part of an error, a log line or a debug text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "http/client.hpp"

namespace yarno::integrations::account {

// The account sentences, shown to the learner as they are.
namespace sentence {
inline constexpr std::string_view kUnreachable = "Yarno could not reach the account service.";
inline constexpr std::string_view kInvalidResponse = "Yarno received an invalid account response.";
inline constexpr std::string_view kNotAccepted = "That email or password was not accepted.";
inline constexpr std::string_view kCannotVerify = "Yarno could not verify this account.";
inline constexpr std::string_view kTooManyRegistrations = "Too many registration attempts. Try again later.";
inline constexpr std::string_view kConfirmationNotSent = "Yarno could not send the confirmation email. Try again later.";
inline constexpr std::string_view kNotCreated =
    "That account could not be created. Check the details or sign in instead.";
inline constexpr std::string_view kClaimFailed = "That confirmation could not be completed. Sign in instead.";
inline constexpr std::string_view kInvalidCredentials = "Invalid account credentials.";
inline constexpr std::string_view kInvalidRegistration = "Use a valid email and a password of at least 12 characters.";
}  // namespace sentence

inline constexpr std::size_t kAnswerLimit = 2048;
inline constexpr std::size_t kMaxEmailBytes = 160;

struct AccountSession {
  std::int64_t account_id = 0;
  std::string email;
  std::string token;
};

struct AccountIdentity {
  std::string email;
  std::int64_t account_id = 0;
};

// Strict readers of the answers' records (unknown keys skipped; a repeated key, a missing
// one, a wrong type or trailing data fails), with their value limits checked.
std::optional<AccountSession> decode_account_session(std::string_view body);
std::optional<AccountIdentity> decode_account_identity(std::string_view body);
// The hand-off of a registration answer: 1 to 128 ASCII bytes, else none.
std::optional<std::string> decode_registration_handoff(std::string_view body);

// An accepted sign-in or claim answer, read within 2,048 bytes: the session, or the invalid
// response sentence.
Result<AccountSession, std::string> read_account_session(const http::Response& response);

// What a session check found.
struct SessionValid {
  AccountIdentity identity;
};
struct SessionRejected {};  // the service answered 401 or 403: the session is over
// Anything else: the sentence to show; the session is kept.
struct SessionUnverified {
  std::string sentence;
};
using SessionCheck = std::variant<SessionValid, SessionRejected, SessionUnverified>;

class AccountClient {
 public:
  // `origin` is the checked account service origin; a trailing "/" is dropped when paths are
  // added to it.
  AccountClient(std::shared_ptr<http::Client> http, std::string_view origin);

  // Registration: the hand-off (or none) on 201; otherwise the sentence of the outcome.
  Result<std::optional<std::string>, std::string> register_account(const std::string& email,
                                                                   const std::string& password);
  // Sign-in with the texts exactly as typed.
  Result<AccountSession, std::string> sign_in(const std::string& email, const std::string& password);
  // Claim of a confirmed registration: the session on 200, none on 202 (not yet confirmed).
  Result<std::optional<AccountSession>, std::string> claim(const std::string& handoff);
  // Session check; only 401 and 403 reject the session, so an outage signs nobody out.
  SessionCheck check_session(const std::string& token);
  // Ends the session on the service; the outcome is not read.
  void sign_out(const std::string& token);
  // The study-time sync request with its JSON body; the answer is read within `max_body`.
  Result<http::Response, http::Error> send_sync(const std::string& token, std::string body, std::size_t max_body);

 private:
  std::string url(std::string_view path) const { return origin_ + std::string(path); }
  std::shared_ptr<http::Client> http_;
  std::string origin_;
};

}  // namespace yarno::integrations::account
