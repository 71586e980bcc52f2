/*
 * Runs AniList progress passes as asio coroutines. The loop in sync_anilist_progress claims a
 * shared running flag and repeats single passes while a shared rerun flag is set. Each pass reads
 * the mode, the due outbox rows and the stored token on blocking workers, checks the connection
 * generation after every wait, asks AniList for the viewer and then reconciles rows one at a time.
 * Retries and cooldowns end in a delayed pass: spawn_delayed_anilist_progress_sync_handle writes a
 * due time into the shared schedule slot and starts a sleeping task, which runs the loop only if
 * the slot still holds that same time when it wakes.
 */
#include "app/anilist_progress/engine.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/anilist_progress/rules.hpp"
#include "core/blocking.hpp"
#include "database/settings.hpp"

namespace yarno::app::anilist_progress {

namespace {

using integrations::anilist::AniListRequestErrorKind;
using integrations::anilist::AniListUser;

// Waits on an asio steady timer bound to the current coroutine's executor; runtime_sleeper hands
// this out as the runtime's Sleeper.
asio::awaitable<void> runtime_sleep(std::chrono::seconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// The *_work helpers build lambdas that hold their shared references by value, so the objects they
// use stay alive while the work runs on a blocking worker.
auto mode_work(std::shared_ptr<database::Database> database) {
  return [database = std::move(database)] { return database::anilist_progress_sync_mode(*database); };
}
auto due_work(AnimeProgressSyncHandle handle) {
  return [handle = std::move(handle)] {
    // Reads at most kRowsPerPass (8) rows that are due at the clock's current time.
    return database::due_anime_provider_progress_outbox(*handle.database, kProvider, handle.clock->now(), kRowsPerPass);
  };
}
auto token_work(std::shared_ptr<integrations::wanikani::credentials::CredentialVault> vault) {
  return [vault = std::move(vault)] { return vault->load(); };
}
auto viewer_work(std::shared_ptr<const integrations::anilist::AniListClient> client, std::string token) {
  return [client = std::move(client), token = std::move(token)]()
             -> Result<integrations::anilist::AniListResult<AniListUser>> {
    return client->viewer_for_progress_sync(token);
  };
}
auto next_retry_work(AnimeProgressSyncHandle handle) {
  return [handle = std::move(handle)] {
    // The result is handed on as a delay in seconds to spawn_delayed_anilist_progress_sync_handle.
    return database::next_anime_provider_progress_retry_after(*handle.database, kProvider, handle.clock->now());
  };
}

// A pass may go on only if it started on an even generation that has not moved since. With a start
// of 4, a current value of 5 or 6 stops the pass, and a start of 3 never holds.
bool generation_holds(const AnimeProgressSyncHandle& handle, std::uint64_t start) {
  const std::uint64_t now = handle.anilist_connection_generation->load();
  return start % 2 == 0 && now == start;
}

// The body of a delayed pass. After the sleep it checks the schedule slot under its lock and
// clears the slot before running the loop.
asio::awaitable<void> delayed_pass(AnimeProgressSyncHandle handle, std::chrono::seconds delay, UtcTime due) {
  auto sleeping = handle.sleep(delay);
  co_await std::move(sleeping);
  {
    auto slot = handle.anilist_sync_schedule->lock();
    // If the slot is poisoned, this delayed pass is dropped.
    if (!slot.ok()) co_return;
    // Cleared, or replaced by an earlier time: that other task runs the pass.
    if (**slot != due) co_return;
    (*slot)->reset();
  }
  auto loop = sync_anilist_progress(std::move(handle));
  co_await std::move(loop);
}

}  // namespace

Sleeper runtime_sleeper() { return runtime_sleep; }

asio::awaitable<void> sync_anilist_progress(AnimeProgressSyncHandle handle) {
  // The rerun flag is set before the loop is claimed, so a loop that is already running sees the
  // request at its next exchange and runs one more pass.
  handle.anilist_sync_rerun->store(true);
  while (true) {
    bool idle = false;
    // Only the task that swaps the flag from false to true owns the loop. The others return and
    // leave their rerun request behind for it.
    if (!handle.anilist_sync_running->compare_exchange_strong(idle, true)) co_return;
    do {
      // The flag is cleared before the pass, so a request that arrives during the pass sets it
      // again and the while condition repeats the pass.
      handle.anilist_sync_rerun->store(false);
      auto pass = sync_anilist_progress_once(handle);
      co_await std::move(pass);
    } while (handle.anilist_sync_rerun->exchange(false));
    handle.anilist_sync_running->store(false);
    // A request that came after the last swap and before the running flag went down would
    // otherwise be lost: claim the loop again for it.
    if (!handle.anilist_sync_rerun->load()) co_return;
  }
}

asio::awaitable<void> sync_anilist_progress_once(AnimeProgressSyncHandle handle) {
  auto read_mode = mode_work(handle.database);
  auto mode = co_await sync_blocking(std::move(read_mode));
  // A failed read or any mode other than Automatic ends the pass without touching any row.
  if (!mode.ok() || *mode != database::AniListProgressSyncMode::Automatic) co_return;

  auto read_due = due_work(handle);
  auto due = co_await sync_blocking(std::move(read_due));
  if (!due.ok()) co_return;
  // When nothing is due now, only the next future retry time gets scheduled.
  if (due->empty()) {
    auto next = schedule_next_anilist_progress_retry(handle);
    co_await std::move(next);
    co_return;
  }

  const std::uint64_t generation = handle.anilist_connection_generation->load();
  // An odd generation means no pass runs at all.
  if (generation % 2 != 0) co_return;
  auto read_token = token_work(handle.anilist_credentials);
  auto token = co_await sync_blocking(std::move(read_token));
  // A failed load or a missing token ends the pass quietly.
  if (!token.ok() || !token->has_value()) co_return;
  // The generation is checked again, since the token load was a wait during which the connection
  // could change.
  if (!generation_holds(handle, generation)) co_return;

  auto ask = viewer_work(handle.anilist, **token);
  auto viewer = co_await blocking(std::move(ask));
  if (!generation_holds(handle, generation)) co_return;
  if (!viewer.ok() || !viewer->ok()) {
    // When AniList is rate limited, every due row is deferred by the cooldown taken from the
    // rate-limit data, and a pass is scheduled for that time. Any other failure, including a
    // failed call, just ends the pass.
    if (viewer.ok() && viewer->error().kind == AniListRequestErrorKind::RateLimited) {
      const std::int64_t delay = rate_limit_cooldown_seconds(viewer->error().rate_limit);
      auto defer = defer_due_anilist_progress_outbox(handle.store(), delay);
      co_await std::move(defer);
      spawn_delayed_anilist_progress_sync_handle(handle, delay);
    } else if (viewer.ok() && viewer->error().kind == AniListRequestErrorKind::Unavailable) {
      // Rows due while AniList is unreachable would otherwise wait for an unrelated trigger.
      spawn_delayed_anilist_progress_sync_handle(handle, kUnavailableRetrySeconds);
    }
    co_return;
  }
  const std::uint64_t viewer_id = (*viewer)->value.id;

  // earliest keeps the smallest retry delay over all rows. rate_limited keeps the delay of a
  // rate-limited row, which also stops the loop so that no further requests are sent.
  std::optional<std::int64_t> earliest;
  std::optional<std::int64_t> rate_limited;
  for (auto& row : *due) {
    AnimeProgressMutationContext context{handle.anilist_connection_generation, handle.anilist_sync_lock, generation,
                                         true};
    auto reconcile = reconcile_anilist_progress_entry_inner(handle.anilist, **token, std::move(row), std::move(context),
                                                            handle.store(), viewer_id);
    auto retry = co_await std::move(reconcile);
    if (!retry) continue;
    // For example, row delays of 120 and then 30 leave earliest at 30.
    earliest = earliest ? std::min(*earliest, retry->delay_seconds) : retry->delay_seconds;
    if (retry->rate_limited) {
      rate_limited = retry->delay_seconds;
      break;
    }
  }
  if (rate_limited) {
    auto defer = defer_due_anilist_progress_outbox(handle.store(), *rate_limited);
    co_await std::move(defer);
    spawn_delayed_anilist_progress_sync_handle(handle, *rate_limited);
  } else if (earliest) {
    spawn_delayed_anilist_progress_sync_handle(handle, *earliest);
  } else {
    auto next = schedule_next_anilist_progress_retry(handle);
    co_await std::move(next);
  }
}

void spawn_anilist_progress_sync_handle(AnimeProgressSyncHandle handle) {
  auto executor = handle.executor;
  asio::co_spawn(executor, sync_anilist_progress(std::move(handle)), asio::detached);
}

void spawn_delayed_anilist_progress_sync_handle(AnimeProgressSyncHandle handle, std::int64_t delay_seconds) {
  // The delay is clamped into range, so 0 becomes 1 and 100000 becomes kMaxRetryDelaySeconds.
  const std::chrono::seconds delay(std::clamp<std::int64_t>(delay_seconds, 1, kMaxRetryDelaySeconds));
  const UtcTime due = handle.clock->now() + delay;
  {
    auto slot = handle.anilist_sync_schedule->lock();
    if (!slot.ok()) return;
    // A pass that is already due at or before this time covers the request. Otherwise the slot
    // takes the earlier time, and the older sleeping task finds a different value when it wakes
    // and returns.
    if (**slot && ***slot <= due) return;
    **slot = due;
  }
  auto executor = handle.executor;
  asio::co_spawn(executor, delayed_pass(std::move(handle), delay, due), asio::detached);
}

asio::awaitable<void> schedule_next_anilist_progress_retry(AnimeProgressSyncHandle handle) {
  auto lookup = next_retry_work(handle);
  auto after = co_await sync_blocking(std::move(lookup));
  // A failed read, or no pending time, schedules nothing.
  if (!after.ok() || !after->has_value()) co_return;
  spawn_delayed_anilist_progress_sync_handle(std::move(handle), **after);
}

}  // namespace yarno::app::anilist_progress
