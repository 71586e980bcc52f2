/*
 * Builds each store write as a by-value lambda that runs on the blocking pool through
 * sync_blocking, and awaits it from small coroutines. mark_anilist_progress_outbox is the shared
 * status write, and retry_anilist_progress_outbox computes a back-off and then writes through it.
 * The two defer calls push the provider's due rows to the end of a cooldown. The store's answer is
 * discarded on every path.
 */
#include "app/anilist_progress/row_operations.hpp"

#include "app/anilist_progress/rules.hpp"
#include "core/blocking.hpp"

namespace yarno::app::anilist_progress {

namespace {

auto mark_work(RowStore store, database::AnimeProgressOutboxRecord row, database::AnimeProgressOutboxUpdate update) {
  return [store = std::move(store), row = std::move(row), update = std::move(update)]() mutable -> Result<bool> {
    // The timestamp is taken when the work runs on the pool, not when the update was built.
    update.updated_at = store.clock->now();
    return database::update_anime_provider_progress_outbox_status_if_current(*store.database, row, update);
  };
}

auto defer_work(RowStore store, std::int64_t delay_seconds) {
  return [store = std::move(store), delay_seconds]() -> Result<int> {
    const UtcTime now = store.clock->now();
    // The start and end of the cooldown come from one clock read, so the window is exactly
    // delay_seconds long.
    return database::defer_due_anime_provider_progress_outbox(*store.database, kProvider, now,
                                                              now + std::chrono::seconds(delay_seconds),
                                                              progress_error::kRateLimitedCooldown);
  };
}

}  // namespace

asio::awaitable<void> mark_anilist_progress_outbox(RowStore store, database::AnimeProgressOutboxRecord row,
                                                   std::string status, std::optional<std::string> last_error,
                                                   std::optional<std::string> remote_state_json,
                                                   std::optional<UtcTime> next_attempt_at, bool count_attempt) {
  database::AnimeProgressOutboxUpdate update;
  update.status = std::move(status);
  update.last_error = std::move(last_error);
  update.remote_state_json = std::move(remote_state_json);
  update.next_attempt_at = next_attempt_at;
  update.attempt_increment = count_attempt ? 1 : 0;
  auto work = mark_work(std::move(store), std::move(row), std::move(update));
  // Whether the row was still as loaded is not passed on: another writer settled it first.
  auto written = co_await sync_blocking(std::move(work));
  (void)written;
}

asio::awaitable<AnimeProgressRetry> retry_anilist_progress_outbox(RowStore store, database::AnimeProgressOutboxRecord row,
                                                                  integrations::anilist::AniListRateLimit rate_limit,
                                                                  std::string last_error, bool rate_limited) {
  const UtcTime now = store.clock->now();
  // Uses the attempt count as loaded, before this failure is counted. With attempt_count 2 and no
  // retry-after, the delay is 240 s.
  const std::int64_t delay = retry_delay_seconds(row.attempt_count, rate_limit);
  // The loaded remote state is written back, because absent fields are written as NULL and it
  // would otherwise be lost.
  std::optional<std::string> remote = row.remote_state_json;
  auto step1 = mark_anilist_progress_outbox(std::move(store), std::move(row), std::string(database::outbox_status::failed),
                                        std::move(last_error), std::move(remote), now + std::chrono::seconds(delay),
                                        true);
  co_await std::move(step1);
  // Returned even when the compare-and-set lost, so the caller's cooldown decision does not depend
  // on the write.
  co_return AnimeProgressRetry{delay, rate_limited};
}

asio::awaitable<void> defer_due_anilist_progress_outbox(RowStore store, std::int64_t delay_seconds) {
  auto work = defer_work(std::move(store), delay_seconds);
  auto moved = co_await sync_blocking(std::move(work));
  (void)moved;
}

asio::awaitable<void> defer_anilist_progress_after_rate_limit(RowStore store,
                                                              integrations::anilist::AniListRateLimit rate_limit) {
  // Without a usable retry-after, the cooldown is kRateLimitFallbackSeconds.
  auto step2 = defer_due_anilist_progress_outbox(std::move(store), rate_limit_cooldown_seconds(rate_limit));
  co_await std::move(step2);
}

}  // namespace yarno::app::anilist_progress
