#pragma once
// The reconcile of one AniList progress row: reads the learner's list entry, leaves an entry
// that is ahead (or paused, dropped, repeating) alone, and otherwise saves the episode's
// progress with CURRENT or COMPLETED, recording the outcome on the row. It never moves the
// list backwards, never writes over a row that changed meanwhile (every write is a
// compare-and-set, and the row is reloaded under the lock before the save), and never acts
// across a disconnect (the connection generation is checked around every wait).
//
// Lock order: the AniList sync lock (held from the last checks through the save and its one
// status write), then the database lock inside store calls.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/anilist_progress/row_operations.hpp"
#include "core/async_mutex.hpp"
#include "integrations/anilist/client.hpp"

namespace yarno::app::anilist_progress {

struct AnimeProgressMutationContext {
  std::shared_ptr<std::atomic<std::uint64_t>> anilist_connection_generation;
  std::shared_ptr<AsyncMutex> anilist_sync_lock;
  std::uint64_t expected_generation = 0;
  // Engine passes: the mode must still be "automatic" right before the save.
  bool require_automatic_mode = true;
};

// Settles one row; answers the back-off when an AniList call failed and the row was put on it,
// nothing on every other ending. The token and viewer id are the caller's.
asio::awaitable<std::optional<AnimeProgressRetry>> reconcile_anilist_progress_entry_inner(
    std::shared_ptr<const integrations::anilist::AniListClient> client, std::string token,
    database::AnimeProgressOutboxRecord row, AnimeProgressMutationContext context, RowStore store,
    std::uint64_t viewer_id);

// Blocking: whether the stored row still matches the snapshot (a missing row is the error).
Result<bool> anilist_progress_outbox_snapshot_is_current(database::Database& database,
                                                         const database::AnimeProgressOutboxRecord& snapshot);

}  // namespace yarno::app::anilist_progress
