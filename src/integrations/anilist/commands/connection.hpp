#pragma once
// The AniList connection as the learner sees it: the stored access token, checked against
// AniList on every read, and its removal. The token never leaves the back end.
//
// The connection generation is the guard every AniList operation shares: only a disconnect
// changes it, by one when it starts and by one when it ends, so it is odd while a disconnect
// runs. A reader takes the value before it depends on the link and treats the link as gone
// when the value was odd or has changed since.
//
// Lock order: the AniList sync lock first; the database lock only inside store calls.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/async_mutex.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "integrations/anilist/client.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::integrations::anilist::commands {

using Vault = wanikani::credentials::CredentialVault;
using Generation = std::atomic<std::uint64_t>;

// `AniListConnection`: {hasCredential, user, error}; only {false,null,null}, {true,user,null}
// and {true,null,code} occur.
struct AniListConnection {
  bool has_credential = false;
  std::optional<AniListUser> user;
  std::optional<std::string> error;

  static AniListConnection none() { return {}; }
  Json to_json() const;
  friend bool operator==(const AniListConnection&, const AniListConnection&) = default;
};

// The verification code for a failed viewer query: "localData", "authorization", "data",
// "rateLimit" or "unavailable".
std::string connection_error_code(const AppError& error);

// The public text of the AniList connection, sign-in and detail commands ("ANILIST_<CODE>:
// <sentence>"); errors of other areas get the text `public_error` gives them.
std::string public_anilist_error(const AppError& error);

// True while the link read at `start` is still the current one.
inline bool connection_current(const Generation& generation, std::uint64_t start) {
  return start % 2 == 0 && generation.load() == start;
}

// Reads the token (blocking pool) and asks AniList who it belongs to. Answers "not connected"
// without reading the vault while a disconnect runs, and whenever one ran meanwhile. A vault
// failure is the error; an AniList failure is a connection carrying its code.
asio::awaitable<Result<AniListConnection>> get_anilist_connection_inner(std::shared_ptr<Vault> vault,
                                                                        std::shared_ptr<const AniListClient> client,
                                                                        std::shared_ptr<Generation> generation);

// Raises the generation, waits for the sync lock, runs `reset` (blocking pool) and only when it
// succeeded deletes the token (blocking pool); lets the lock go and raises the generation again,
// on every path. The first failure is the answer.
asio::awaitable<Status> disconnect_anilist_inner(std::shared_ptr<Vault> vault, std::shared_ptr<Generation> generation,
                                                 std::shared_ptr<AsyncMutex> sync_lock,
                                                 std::function<Status()> reset);

// The sign-in's token write: under the sync lock, and only while the link read at `start` is
// current, checked before and after the write; a disconnect that began during the write makes
// it delete the token again. Answers whether the token stayed; vault failures are errors.
asio::awaitable<Result<bool>> save_oauth_token_if_connection_current(std::shared_ptr<Vault> vault,
                                                                     std::shared_ptr<Generation> generation,
                                                                     std::shared_ptr<AsyncMutex> sync_lock,
                                                                     std::uint64_t start, std::string token);

}  // namespace yarno::integrations::anilist::commands
