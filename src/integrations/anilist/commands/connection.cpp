/*
 * Implements the AniList connection commands: reading the link, disconnecting it and storing a
 * sign-in token. Vault and AniList calls are wrapped as lambdas that own shared pointers to their
 * targets and run on the blocking pool through `blocking`, so the coroutine suspends while they
 * run. Each coroutine reads or raises the shared generation around those waits, because a
 * disconnect may start in another coroutine while this one is suspended. A reader that finds the
 * generation changed answers "not connected" instead of reporting a link that is going. Errors map
 * to short codes for the connection record and to "ANILIST_<CODE>:" texts for the public reply.
 */
#include "integrations/anilist/commands/connection.hpp"

#include <utility>

#include "core/blocking.hpp"

namespace yarno::integrations::anilist::commands {

namespace {

// Work for the blocking pool, built outside the coroutines that await it.
auto load_work(std::shared_ptr<Vault> vault) {
  // The lambda holds its own shared pointer, so the vault stays alive for the whole blocking call,
  // whatever happens to the caller's copy.
  return [vault = std::move(vault)] { return vault->load(); };
}
auto save_work(std::shared_ptr<Vault> vault, std::string token) {
  // The token is moved into the lambda, so the work owns its copy of the string while it waits on
  // the pool.
  return [vault = std::move(vault), token = std::move(token)]() -> Status { return vault->save(token); };
}
auto remove_work(std::shared_ptr<Vault> vault) {
  return [vault = std::move(vault)]() -> Status { return vault->remove(); };
}
auto viewer_work(std::shared_ptr<const AniListClient> client, std::string token) {
  // Flattens the AniList result: a request error becomes an AppError through `to_app_error`, and
  // on success the rate-limit values are dropped and only the user is kept.
  return [client = std::move(client), token = std::move(token)]() -> Result<AniListUser> {
    auto viewer = client->viewer_for_progress_sync(token);
    if (!viewer.ok()) return to_app_error(viewer.error());
    return std::move(viewer->value);
  };
}

// All three keys are always written, with an absent user or error as null, so the client can rely
// on a fixed shape.
Json connection_json(const AniListConnection& connection) {
  Json out = Json::object();
  out["hasCredential"] = connection.has_credential;
  out["user"] = connection.user ? connection.user->to_json() : Json(nullptr);
  out["error"] = connection.error ? Json(*connection.error) : Json(nullptr);
  return out;
}

}  // namespace

Json AniListConnection::to_json() const { return connection_json(*this); }

// Coarser than `public_anilist_error`: both local-data kinds become "localData", both token
// rejections become "authorization", and every kind not listed, Busy and cancellation included,
// falls through to "unavailable".
std::string connection_error_code(const AppError& error) {
  switch (error.variant()) {
    case AppError::Database:
    case AppError::UnsupportedDatabaseVersion: return "localData";
    case AppError::InvalidToken:
    case AppError::AniListAuthorizationFailed: return "authorization";
    case AppError::ProviderUnavailable: return "data";
    case AppError::AniListRateLimited: return "rateLimit";
    default: return "unavailable";
  }
}

// Kinds not listed fall through to `public_error`, so errors from other areas keep their usual
// text.
std::string public_anilist_error(const AppError& error) {
  switch (error.variant()) {
    case AppError::Database:
    case AppError::UnsupportedDatabaseVersion:
      return "ANILIST_LOCAL_DATA:Yarno could not finish updating local AniList state.";
    case AppError::Busy: return "ANILIST_BUSY:An AniList connection is already in progress.";
    case AppError::CredentialServiceUnavailable:
      return "ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection.";
    case AppError::InvalidToken:
    case AppError::AniListAuthorizationFailed:
      return "ANILIST_AUTHORIZATION:AniList did not accept that access token.";
    case AppError::ProviderUnavailable: return "ANILIST_DATA:AniList returned data Yarno could not safely use.";
    case AppError::AniListRateLimited: return "ANILIST_RATE_LIMITED:AniList asked Yarno to wait before trying again.";
    case AppError::AniListUnavailable: return "ANILIST_UNAVAILABLE:Yarno could not reach AniList.";
    case AppError::AniListConnectionCancelled: return "ANILIST_CANCELLED:AniList connection was cancelled.";
    case AppError::AniListAlreadyConnected:
      return "ANILIST_ALREADY_CONNECTED:Disconnect AniList before connecting another account.";
    default: return public_error(error);
  }
}

asio::awaitable<Result<AniListConnection>> get_anilist_connection_inner(std::shared_ptr<Vault> vault,
                                                                        std::shared_ptr<const AniListClient> client,
                                                                        std::shared_ptr<Generation> generation) {
  // Example: a start of 4 is even, so the link may be read; a start of 5 means a disconnect is
  // running, and the answer is "not connected" without touching the vault.
  const std::uint64_t start = generation->load();
  if (start % 2 != 0) co_return AniListConnection::none();
  auto load = load_work(vault);
  auto token = co_await blocking(std::move(load));
  if (!token.ok()) co_return token.error();
  // No stored token means no link, which is not an error.
  if (!token->has_value()) co_return AniListConnection::none();
  // Checked again after the vault read, because a disconnect may have started while the read was
  // on the pool.
  if (!connection_current(*generation, start)) co_return AniListConnection::none();
  // No lock is held while AniList answers; the generation tells afterwards whether the
  // answer still belongs to the current link.
  auto ask = viewer_work(client, std::move(**token));
  auto viewer = co_await blocking(std::move(ask));
  // Checked again after AniList answered: if the generation moved from the start value (4 to 5 or
  // 6, say), the user or the error belongs to a link that is gone.
  if (!connection_current(*generation, start)) co_return AniListConnection::none();
  AniListConnection connection;
  connection.has_credential = true;
  if (viewer.ok()) {
    connection.user = std::move(viewer).value();
  } else {
    // An AniList failure still counts as having a credential; only its code is reported.
    connection.error = connection_error_code(viewer.error());
  }
  co_return connection;
}

asio::awaitable<Status> disconnect_anilist_inner(std::shared_ptr<Vault> vault, std::shared_ptr<Generation> generation,
                                                 std::shared_ptr<AsyncMutex> sync_lock,
                                                 std::function<Status()> reset) {
  // Raised before the wait, so every check made from now on (the lock holder's included)
  // sees the link going.
  generation->fetch_add(1);
  Status outcome;
  {
    // The reset and the removal run only while this coroutine holds the sync lock, so nothing else
    // that takes the lock runs between them.
    AsyncMutex::Guard guard = co_await sync_lock->lock();
    auto reset_work = std::move(reset);
    outcome = co_await blocking(std::move(reset_work));
    if (outcome.ok()) {
      // The token goes only after the local sync state is safe: a failed reset leaves the
      // learner connected.
      auto remove = remove_work(vault);
      outcome = co_await blocking(std::move(remove));
    }
    // The lock is let go before the second raise, on the success path and the failure path alike.
    guard.release();
  }
  // The second raise makes the value even again. For example, 4 became 5 at the start and is 6
  // now, so a reader that began at 4 sees a change and a new reader can begin at 6.
  generation->fetch_add(1);
  co_return outcome;
}

asio::awaitable<Result<bool>> save_oauth_token_if_connection_current(std::shared_ptr<Vault> vault,
                                                                     std::shared_ptr<Generation> generation,
                                                                     std::shared_ptr<AsyncMutex> sync_lock,
                                                                     std::uint64_t start, std::string token) {
  // A first check without the lock, so a stale sign-in (start 4 while the generation is already 5)
  // answers false without waiting.
  if (!connection_current(*generation, start)) co_return false;
  AsyncMutex::Guard guard = co_await sync_lock->lock();
  // Checked again after the wait, because a disconnect may have run while this coroutine was
  // queued for the lock.
  if (!connection_current(*generation, start)) co_return false;
  auto save = save_work(vault, std::move(token));
  Status saved = co_await blocking(std::move(save));
  // A failed write is returned as an error, not as false.
  if (!saved.ok()) co_return saved.error();
  // The link is still current after the write, so the token stays.
  if (connection_current(*generation, start)) co_return true;
  // A disconnect began during the write and may already have deleted what was there: take the
  // token out again, so none outlives the disconnect.
  auto remove = remove_work(vault);
  Status removed = co_await blocking(std::move(remove));
  if (!removed.ok()) co_return removed.error();
  // The token was removed again, so the answer is that it did not stay.
  co_return false;
}

}  // namespace yarno::integrations::anilist::commands
