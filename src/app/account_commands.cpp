/*
 * Registers the five account commands on a dispatcher, each running its body through `blocking`
 * inside a coroutine task built by `account_command`. A sign-in or claim ends in
 * `establish_session`, which takes the shared busy flag by compare-exchange, clears the study-time
 * account, saves the token, selects the new account, releases the flag and only then starts a
 * sync. A sign-out in `forget_session` removes the token first and waits for the flag to clear
 * before clearing the account. Connect and disconnect bump the generation counter before any other
 * step; a claim bumps it only once the service has returned a session.
 */
#include "app/account_commands.hpp"

#include <thread>

#include "app/study_time_sync_task.hpp"
#include "core/blocking.hpp"
#include "database/study_time.hpp"

namespace yarno::app {

namespace {

namespace account = integrations::account;
namespace sentence = account::sentence;
using Shared = std::shared_ptr<const AccountServices>;

// Dispatcher names of the commands; the connect, register and claim names are also passed to
// `decode_argument` with each of their arguments.
constexpr std::string_view kGet = "get_account_connection";
constexpr std::string_view kConnect = "connect_account";
constexpr std::string_view kRegister = "register_account";
constexpr std::string_view kClaim = "claim_account";
constexpr std::string_view kDisconnect = "disconnect_account";

// Byte limits checked inside the blocking work, before any request. A sign-in password over 128
// bytes is refused as invalid credentials. A registration needs an e-mail from 3 bytes up to
// `account::kMaxEmailBytes` and a password of 12 to 72 bytes, so an 11-byte password gets
// `kInvalidRegistration` without reaching the client.
constexpr std::size_t kMaxSignInPasswordBytes = 128;
constexpr std::size_t kMinRegistrationEmailBytes = 3;
constexpr std::size_t kMinRegistrationPasswordBytes = 12;
constexpr std::size_t kMaxRegistrationPasswordBytes = 72;
// A claim handoff must be 1 to 128 bytes, all below 128 (see `valid_handoff`).
constexpr std::size_t kMaxHandoffBytes = 128;

// The outer error is a local failure (keyring, database, pool), answered with its public
// text; the inner reply is the answer or an account sentence.
using AccountWork = std::function<Result<Reply>()>;

// Awaits `work` through `blocking`. An outer error is answered with its public text; the inner
// reply, whether an answer or an account sentence, is passed on unchanged.
PreparedCommand account_command(AccountWork work) {
  PreparedCommand command;
  command.task = [work = std::move(work)]() -> asio::awaitable<Reply> {
    auto result = co_await blocking(work);
    if (!result.ok()) co_return fail(public_error(result.error()));
    co_return std::move(result).value();
  };
  return command;
}

// The failure reply carries the sentence text as its whole error; `not_connected` is
// `{"connected":false,"email":null}`.
Reply sentence_reply(std::string_view text) { return fail(std::string(text)); }
Reply not_connected() { return account_connection_json(false, std::nullopt); }

// Polls, sleeping `wait_step` between checks, until the flag reads false; it never takes the flag
// itself.
void wait_until_clear(const AccountServices& s) {
  while (s.busy->load()) std::this_thread::sleep_for(s.wait_step);
}

// Signed out on this machine: the token first, then (once no sync holds the flag) the
// current account.
Status forget_session(const AccountServices& s) {
  // If removing the token fails, the error returns at once and the account stays selected.
  YARNO_TRY(s.vault->remove());
  wait_until_clear(s);
  return database::clear_study_time_account(*s.database);
}

// Turns an accepted session into the signed-in state, then starts a sync.
Result<Reply> establish_session(const AccountServices& s, const account::AccountSession& session) {
  // Spins until this call flips the flag from false to true. `compare_exchange_weak` writes the
  // current value into `expected` on failure and may also fail spuriously, so `expected` is reset
  // to false before each retry.
  bool expected = false;
  while (!s.busy->compare_exchange_weak(expected, true)) {
    expected = false;
    std::this_thread::sleep_for(s.wait_step);
  }
  // Both halves change under the flag: clear the old account, save the token, select the new
  // account. A failed clear or save returns at once; a failed select removes the just-saved token,
  // so the token is not kept without a selected account.
  Status stored = [&]() -> Status {
    YARNO_TRY(database::clear_study_time_account(*s.database));
    YARNO_TRY(s.vault->save(session.token));
    Status selected = database::select_study_time_account(*s.database, session.account_id);
    if (!selected.ok()) (void)s.vault->remove();
    return selected;
  }();
  // The flag is released on every path before the result is checked; the sync starts only after
  // the release, and only on success.
  s.busy->store(false);
  if (!stored.ok()) return stored.error();
  if (s.start_sync) s.start_sync();
  return Reply(account_connection_json(true, session.email));
}

// With no stored token it answers not connected and makes no request. A valid session re-selects
// its account and answers signed in. An unverified one answers the service's sentence and keeps
// the token. Any other outcome forgets the session locally.
Result<PreparedCommand, std::string> prepare_get(const Shared& s, const Json&) {
  return account_command([s]() -> Result<Reply> {
    YARNO_TRY_ASSIGN(auto token, s->vault->load());
    if (!token) return not_connected();
    account::SessionCheck check = s->client->check_session(*token);
    if (auto* valid = std::get_if<account::SessionValid>(&check)) {
      YARNO_TRY(database::select_study_time_account(*s->database, valid->identity.account_id));
      return Reply(account_connection_json(true, valid->identity.email));
    }
    if (auto* unverified = std::get_if<account::SessionUnverified>(&check)) return sentence_reply(unverified->sentence);
    YARNO_TRY(forget_session(*s));
    return not_connected();
  });
}

// Arguments are decoded at prepare time, so a missing or non-string field fails before any task
// exists.
Result<PreparedCommand, std::string> prepare_connect(const Shared& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string email, decode_argument<std::string>(kConnect, args, "email", json::as_string));
  YARNO_TRY_ASSIGN(std::string password, decode_argument<std::string>(kConnect, args, "password", json::as_string));
  return account_command([s, email = std::move(email), password = std::move(password)]() -> Result<Reply> {
    // First of all, so that even a refused sign-in stops a running sync at its next check.
    s->generation->fetch_add(1);
    // Oversized input never reaches `sign_in` and reads as ordinary bad credentials.
    if (email.size() > account::kMaxEmailBytes || password.size() > kMaxSignInPasswordBytes) {
      return sentence_reply(sentence::kInvalidCredentials);
    }
    auto session = s->client->sign_in(email, password);
    if (!session.ok()) return sentence_reply(session.error());
    return establish_session(*s, *session);
  });
}

Result<PreparedCommand, std::string> prepare_register(const Shared& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string email, decode_argument<std::string>(kRegister, args, "email", json::as_string));
  YARNO_TRY_ASSIGN(std::string password, decode_argument<std::string>(kRegister, args, "password", json::as_string));
  return account_command([s, email = std::move(email), password = std::move(password)]() -> Result<Reply> {
    if (email.size() < kMinRegistrationEmailBytes || email.size() > account::kMaxEmailBytes ||
        password.size() < kMinRegistrationPasswordBytes || password.size() > kMaxRegistrationPasswordBytes) {
      return sentence_reply(sentence::kInvalidRegistration);
    }
    auto handoff = s->client->register_account(email, password);
    if (!handoff.ok()) return sentence_reply(handoff.error());
    // A handoff is answered as a JSON string and no handoff as null; registering stores no
    // session.
    return Reply(*handoff ? Json(**handoff) : Json(nullptr));
  });
}

// Rejects an empty or over-long handoff, or any byte of 128 or above.
bool valid_handoff(const std::string& handoff) {
  if (handoff.empty() || handoff.size() > kMaxHandoffBytes) return false;
  for (unsigned char c : handoff) {
    if (c >= 128) return false;
  }
  return true;
}

Result<PreparedCommand, std::string> prepare_claim(const Shared& s, const Json& args) {
  YARNO_TRY_ASSIGN(std::string handoff, decode_argument<std::string>(kClaim, args, "handoff", json::as_string));
  return account_command([s, handoff = std::move(handoff)]() -> Result<Reply> {
    if (!valid_handoff(handoff)) return sentence_reply(sentence::kClaimFailed);
    auto claimed = s->client->claim(handoff);
    if (!claimed.ok()) return sentence_reply(claimed.error());
    // No session yet answers null and leaves the generation and the stored session untouched.
    if (!*claimed) return Reply(Json(nullptr));
    s->generation->fetch_add(1);
    return establish_session(*s, **claimed);
  });
}

Result<PreparedCommand, std::string> prepare_disconnect(const Shared& s, const Json&) {
  return account_command([s]() -> Result<Reply> {
    // The token is loaded before `forget_session` removes it so the background sign-out can still
    // send it. The sign-out is sent only after the local state is cleared; if forgetting fails, it
    // is skipped.
    s->generation->fetch_add(1);
    YARNO_TRY_ASSIGN(auto token, s->vault->load());
    YARNO_TRY(forget_session(*s));
    if (token && s->send_sign_out) s->send_sign_out(*token);
    return not_connected();
  });
}

}  // namespace

// The e-mail is also null when connected but no e-mail is given, e.g. `(true, nullopt)`.
Json account_connection_json(bool connected, const std::optional<std::string>& email) {
  Json out = Json::object();
  out["connected"] = connected;
  out["email"] = connected && email ? Json(*email) : Json(nullptr);
  return out;
}

// Without a managed state it returns empty services, which `add_account_commands` then declines to
// register. The sync launcher captures the runtime and sync handles now. The sign-out lambda
// submits to the shared blocking pool and discards the result of the submit.
AccountServices account_services(const CommandServices& services, asio::any_io_executor runtime) {
  AccountServices out;
  const auto& state = services.managed.state;
  if (state == nullptr) return out;
  out.database = state->database;
  out.vault = state->account_credentials;
  out.client = state->account_client;
  out.busy = state->account_sync_busy;
  out.generation = state->account_generation;
  StudyTimeSyncHandles handles = study_time_sync_handles(*state, services.events, services.clock);
  out.start_sync = [runtime, handles] { start_study_time_sync(runtime, handles); };
  out.send_sign_out = [client = state->account_client](std::string token) {
    (void)BlockingPool::shared().submit([client, token = std::move(token)] { client->sign_out(token); });
  };
  return out;
}

// `start_sync` and `send_sign_out` may be empty; the bodies test them before calling.
void add_account_commands(Dispatcher& dispatcher, AccountServices services) {
  using Prepare = Result<PreparedCommand, std::string> (*)(const Shared&, const Json&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kGet, prepare_get},         {kConnect, prepare_connect},       {kRegister, prepare_register},
      {kClaim, prepare_claim},     {kDisconnect, prepare_disconnect},
  };
  // If any of these five is missing, no account command is registered.
  if (!services.database || !services.vault || !services.client || !services.busy || !services.generation) return;
  // One shared immutable copy serves every command; each handler ignores the window label.
  auto shared = std::make_shared<const AccountServices>(std::move(services));
  for (const auto& [name, prepare] : commands) {
    dispatcher.add(name, [shared, prepare](const Json& args, const std::string&) { return prepare(shared, args); });
  }
}

}  // namespace yarno::app
