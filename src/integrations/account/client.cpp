/*
 * Builds the HTTP requests for the account service's register, sign-in, claim, session check,
 * sign-out and sync endpoints, and turns each answer into a value or an account sentence. Every
 * method joins a fixed path onto origin_ through url and sends through the shared http::Client.
 * The decode functions read the JSON records with RecordReader and enforce the byte and value
 * limits before read_account_session or check_session hands a record back.
 */
#include "integrations/account/client.hpp"

#include "core/json.hpp"

namespace yarno::integrations::account {

namespace {

constexpr std::string_view kAccountsPath = "/api/desktop/accounts";
constexpr std::string_view kSessionPath = "/api/desktop/session";
constexpr std::string_view kClaimPath = "/api/desktop/session/claim";
constexpr std::string_view kSyncPath = "/api/desktop/study-time/sync";
// A session token must be 40 to 256 bytes, all ASCII; decode_account_session checks these bounds.
constexpr std::size_t kMinTokenBytes = 40;
constexpr std::size_t kMaxTokenBytes = 256;
constexpr std::size_t kMaxHandoffBytes = 128;

// Refuses any byte of 128 or more; an empty text passes.
bool ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 128) return false;
  }
  return true;
}

// A body that does not parse strictly, or whose top level is not an object, yields none.
std::optional<Json> object_of(std::string_view body) {
  auto parsed = json::parse_strict(body);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

http::Header json_type() { return {"Content-Type", "application/json"}; }
http::Header bearer(const std::string& token) { return {"Authorization", "Bearer " + token}; }

// Request bodies are compact JSON with their keys in alphabetical order.
std::string credentials_body(const std::string& email, const std::string& password) {
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password;
  return json::write(body);
}

}  // namespace

std::optional<AccountSession> decode_account_session(std::string_view body) {
  auto object = object_of(body);
  if (!object) return std::nullopt;
  // The key list fixes the indices read below: 0 is accountId, 1 is email, 2 is token.
  auto reader = json::RecordReader::open(*object, {"accountId", "email", "token"});
  if (!reader.ok()) return std::nullopt;
  auto id = reader->i64(0);
  auto email = reader->string(1);
  auto token = reader->string(2);
  if (!id.ok() || !email.ok() || !token.ok()) return std::nullopt;
  // An id of 0 or below, an email over kMaxEmailBytes (160), or a token outside 40..256 bytes or
  // holding a non-ASCII byte refuses the whole session; a 39-byte token, for example, fails.
  if (email->size() > kMaxEmailBytes || *id < 1 || token->size() < kMinTokenBytes ||
      token->size() > kMaxTokenBytes || !ascii(*token)) {
    return std::nullopt;
  }
  return AccountSession{*id, std::move(email).value(), std::move(token).value()};
}

std::optional<AccountIdentity> decode_account_identity(std::string_view body) {
  auto object = object_of(body);
  if (!object) return std::nullopt;
  auto reader = json::RecordReader::open(*object, {"email", "accountId"});
  if (!reader.ok()) return std::nullopt;
  auto email = reader->string(0);
  auto id = reader->i64(1);
  // The same id and email limits as the session record, without a token.
  if (!email.ok() || !id.ok() || *id < 1 || email->size() > kMaxEmailBytes) return std::nullopt;
  return AccountIdentity{std::move(email).value(), *id};
}

std::optional<std::string> decode_registration_handoff(std::string_view body) {
  auto object = object_of(body);
  if (!object) return std::nullopt;
  auto reader = json::RecordReader::open(*object, {"handoff"});
  if (!reader.ok()) return std::nullopt;
  auto handoff = reader->opt_string(0);
  // A missing hand-off value and an empty one both end in none, as does one over 128 bytes or with
  // a non-ASCII byte.
  if (!handoff.ok() || !*handoff) return std::nullopt;
  const std::string& text = **handoff;
  if (text.empty() || text.size() > kMaxHandoffBytes || !ascii(text)) return std::nullopt;
  return text;
}

Result<AccountSession, std::string> read_account_session(const http::Response& response) {
  // A missing body and an unreadable one give the same invalid-response sentence.
  if (!response.body) return fail(std::string(sentence::kInvalidResponse));
  auto session = decode_account_session(*response.body);
  if (!session) return fail(std::string(sentence::kInvalidResponse));
  return std::move(*session);
}

AccountClient::AccountClient(std::shared_ptr<http::Client> http, std::string_view origin)
    : http_(std::move(http)), origin_(origin) {
  if (origin_.ends_with('/')) origin_.pop_back();
}

Result<std::optional<std::string>, std::string> AccountClient::register_account(const std::string& email,
                                                                                 const std::string& password) {
  auto response = http_->send({.method = "POST",
                               .url = url(kAccountsPath),
                               .headers = {json_type()},
                               .body = credentials_body(email, password),
                               .max_body_bytes = kAnswerLimit});
  // A failed send, with no HTTP answer at all, maps to the unreachable sentence; status codes are
  // read only after this.
  if (!response.ok()) return fail(std::string(sentence::kUnreachable));
  switch (response->status) {
    case 201:
      // The account exists whatever the body holds; an unusable hand-off only means the
      // learner confirms by e-mail and signs in.
      if (!response->body) return std::optional<std::string>{};
      // A none from decode_registration_handoff passes through as a successful empty result, so a
      // 201 never becomes an error.
      return decode_registration_handoff(*response->body);
    case 429: return fail(std::string(sentence::kTooManyRegistrations));
    case 503: return fail(std::string(sentence::kConfirmationNotSent));
    // Any other status, including other 2xx codes, gives the not-created sentence.
    default: return fail(std::string(sentence::kNotCreated));
  }
}

Result<AccountSession, std::string> AccountClient::sign_in(const std::string& email, const std::string& password) {
  auto response = http_->send({.method = "POST",
                               .url = url(kSessionPath),
                               .headers = {json_type()},
                               .body = credentials_body(email, password),
                               .max_body_bytes = kAnswerLimit});
  if (!response.ok()) return fail(std::string(sentence::kUnreachable));
  // Every non-2xx status, whether refused credentials or a server fault, yields the same
  // not-accepted sentence.
  if (response->status < 200 || response->status > 299) return fail(std::string(sentence::kNotAccepted));
  return read_account_session(*response);
}

Result<std::optional<AccountSession>, std::string> AccountClient::claim(const std::string& handoff) {
  Json body = Json::object();
  body["handoff"] = handoff;
  auto response = http_->send({.method = "POST",
                               .url = url(kClaimPath),
                               .headers = {json_type()},
                               .body = json::write(body),
                               .max_body_bytes = kAnswerLimit});
  if (!response.ok()) return fail(std::string(sentence::kUnreachable));
  // 202 is a success with no session and is tested before 200; any other status, including other
  // 2xx codes, fails.
  if (response->status == 202) return std::optional<AccountSession>{};
  if (response->status != 200) return fail(std::string(sentence::kClaimFailed));
  auto session = read_account_session(*response);
  // The invalid-response sentence from read_account_session passes through unchanged.
  if (!session.ok()) return fail(session.error());
  return std::optional<AccountSession>(std::move(session).value());
}

SessionCheck AccountClient::check_session(const std::string& token) {
  auto response = http_->send(
      {.method = "GET", .url = url(kSessionPath), .headers = {bearer(token)}, .max_body_bytes = kAnswerLimit});
  if (!response.ok()) return SessionUnverified{std::string(sentence::kCannotVerify)};
  if (response->status == 401 || response->status == 403) return SessionRejected{};
  if (response->status < 200 || response->status > 299) return SessionUnverified{std::string(sentence::kCannotVerify)};
  // A 2xx answer without a body is treated like an unreadable one.
  auto identity = response->body ? decode_account_identity(*response->body) : std::nullopt;
  if (!identity) return SessionUnverified{std::string(sentence::kInvalidResponse)};
  return SessionValid{std::move(*identity)};
}

// A body limit of 0 is passed and the result is discarded, so neither a failure nor the status
// reaches the caller.
void AccountClient::sign_out(const std::string& token) {
  (void)http_->send({.method = "DELETE", .url = url(kSessionPath), .headers = {bearer(token)}, .max_body_bytes = 0});
}

// Returns the raw transport result; the status and body, read within max_body bytes, are left to
// the caller.
Result<http::Response, http::Error> AccountClient::send_sync(const std::string& token, std::string body,
                                                             std::size_t max_body) {
  return http_->send({.method = "POST",
                      .url = url(kSyncPath),
                      .headers = {bearer(token), json_type()},
                      .body = std::move(body),
                      .max_body_bytes = max_body});
}

}  // namespace yarno::integrations::account
