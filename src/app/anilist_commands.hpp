#pragma once
// The AniList connection, sign-in and anime detail commands: get_anilist_connection,
// disconnect_anilist, connect_anilist, get_anilist_anime_detail and
// get_anilist_anime_media_detail. Every failure is answered with `public_anilist_error`.
//
// Lock order: the AniList sync lock, then the database lock inside store calls. The detail
// request set is held alone, only to add or remove one key.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/window_host.hpp"
#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/sync.hpp"
#include "database/database.hpp"
#include "integrations/anilist/client.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::app {

struct AniListServices {
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> credentials;
  std::shared_ptr<const integrations::anilist::AniListClient> client;
  std::shared_ptr<std::atomic<std::uint64_t>> connection_generation;
  std::shared_ptr<AsyncMutex> sync_lock;
  std::shared_ptr<database::Database> database;
  std::shared_ptr<Poisonable<std::set<std::string>>> detail_requests;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<WindowHost> windows;
  // The account service origin the sign-in relay is joined onto, and the AniList site host
  // the sign-in window may show.
  std::string account_api_origin;
  std::string anilist_site_host;
  // Starts one AniList progress pass as a detached task (after a sign-in).
  std::function<void()> start_progress_sync;
};

// The services of the shell's state and settings; `start_progress_sync` starts an AniList
// progress pass (none: nothing starts).
AniListServices anilist_services(const CommandServices& services, std::function<void()> start_progress_sync = {});

void add_anilist_commands(Dispatcher& dispatcher, AniListServices services);

}  // namespace yarno::app
