#pragma once
// AniList progress: the sync mode commands (get_anilist_progress_sync_mode,
// save_anilist_progress_sync_mode) and the episode progress commands (mark_episode_watched,
// undo_last_episode_completion, retry_episode_anilist_progress, skip_episode_anilist_progress).
// Each episode command answers the episode page as it is afterwards.
//
// Lock order: the AniList sync lock (mode save, undo, skip; the reconcile's save step), then
// the database lock inside store calls.

#include <functional>
#include <memory>
#include <string>

#include "app/anilist_progress/engine.hpp"
#include "app/bridge.hpp"
#include "app/commands.hpp"

namespace yarno::app {

// A progress-sync handle over the state's shared objects, running its tasks on `runtime`; the
// clock and the sleeper are the given ones. Empty members when there is no state.
anilist_progress::AnimeProgressSyncHandle anilist_progress_sync_handle(const std::shared_ptr<State>& state,
                                                                      asio::any_io_executor runtime,
                                                                      std::shared_ptr<const Clock> clock,
                                                                      anilist_progress::Sleeper sleep);

// A trigger that starts one pass (a detached task) with copies of the handle.
std::function<void()> anilist_progress_sync_trigger(anilist_progress::AnimeProgressSyncHandle handle);

// The public text of a failed progress action ("ANILIST_<CODE>:<sentence>", else `public_error`).
std::string public_anilist_progress_error(const AppError& error);
std::string public_anilist_progress_provider_error(const integrations::anilist::AniListRequestError& error);

void add_anilist_progress_commands(Dispatcher& dispatcher, anilist_progress::AnimeProgressSyncHandle handle);

}  // namespace yarno::app
