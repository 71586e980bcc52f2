#pragma once
// The AniList progress-sync engine: background passes over the due outbox rows, one loop at
// a time. A request made while a pass runs makes the loop run one more pass; a delayed pass is
// a sleeping task, at most one of which may run per due time (the schedule slot). Passes act
// only in mode "automatic" and report nothing: the rows are the only trace.
//
// The engine never takes the AniList sync lock itself; it hands it to the reconcile. The
// schedule slot is held alone, never across a wait.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/anilist_progress/reconcile.hpp"
#include "core/sync.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::app::anilist_progress {

inline constexpr std::uint32_t kRowsPerPass = 8;
// A pass that found AniList unreachable at its viewer request tries again after this long.
inline constexpr std::int64_t kUnavailableRetrySeconds = 300;

// Suspends the calling task for the given time (the runtime's timer; a virtual one in tests).
using Sleeper = std::function<asio::awaitable<void>(std::chrono::seconds)>;
// The runtime's own timer.
Sleeper runtime_sleeper();

// Shared references every task that starts a pass carries; copies see the same flags, slot,
// counter and lock.
struct AnimeProgressSyncHandle {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> anilist_credentials;
  std::shared_ptr<const integrations::anilist::AniListClient> anilist;
  std::shared_ptr<std::atomic<bool>> anilist_sync_running;
  std::shared_ptr<std::atomic<bool>> anilist_sync_rerun;
  std::shared_ptr<Poisonable<std::optional<UtcTime>>> anilist_sync_schedule;
  std::shared_ptr<std::atomic<std::uint64_t>> anilist_connection_generation;
  std::shared_ptr<AsyncMutex> anilist_sync_lock;
  std::shared_ptr<const Clock> clock;
  asio::any_io_executor executor;
  Sleeper sleep;

  RowStore store() const { return {database, clock}; }
};

// The single-flight loop: runs passes until no request is left.
asio::awaitable<void> sync_anilist_progress(AnimeProgressSyncHandle handle);
// One pass.
asio::awaitable<void> sync_anilist_progress_once(AnimeProgressSyncHandle handle);

// Starts the loop as a detached task; returns at once.
void spawn_anilist_progress_sync_handle(AnimeProgressSyncHandle handle);
// Arranges one pass after `delay_seconds` (clamped to 1..21600) unless one is due no later.
void spawn_delayed_anilist_progress_sync_handle(AnimeProgressSyncHandle handle, std::int64_t delay_seconds);
// A delayed pass at the earliest future retry or cooldown time of the provider, if any.
asio::awaitable<void> schedule_next_anilist_progress_retry(AnimeProgressSyncHandle handle);

}  // namespace yarno::app::anilist_progress
