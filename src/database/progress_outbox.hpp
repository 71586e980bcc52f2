#pragma once
// The durable queue of episode-completed messages for progress providers (AniList), with the
// per-provider cooldown. Rows are written inside the completion's transaction and are never
// deleted; the sync engine reads due rows and writes outcomes back by compare-and-set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::database {

namespace outbox_status {
inline constexpr std::string_view pending = "pending";
inline constexpr std::string_view failed = "failed";
inline constexpr std::string_view needs_user_action = "needs_user_action";
inline constexpr std::string_view submitted = "submitted";
inline constexpr std::string_view satisfied = "satisfied";
}  // namespace outbox_status

// Last errors the store writes when the local fact behind an open row changes.
inline constexpr std::string_view kOutboxDisconnectedError = "AniList disconnected before sync";
inline constexpr std::string_view kOutboxConnectionChangedError = "connection changed before sync intent became current";
inline constexpr std::string_view kOutboxCompletionUndoneError = "local completion undone before sync";
inline constexpr std::string_view kOutboxLinkRemovedError = "local anime link removed before sync";

inline constexpr std::uint32_t kMaxDueOutboxRows = 25;

struct AnimeProgressOutboxRecord {
  std::string uid;
  std::string provider_key;
  std::string provider_link_uid;
  std::string provider_media_id;
  std::string completion_uid;
  std::string anime_episode_uid;
  std::uint32_t season_number = 0;
  std::string episode_number;
  std::string episode_kind;
  std::string status;
  std::uint32_t attempt_count = 0;
  std::optional<std::string> last_error;
  std::optional<std::string> remote_state_json;
  friend bool operator==(const AnimeProgressOutboxRecord&, const AnimeProgressOutboxRecord&) = default;
};

// The values of one status write; absent optionals store NULL.
struct AnimeProgressOutboxUpdate {
  std::string status;
  std::optional<std::string> last_error;         // 1 to 512 bytes
  std::optional<std::string> remote_state_json;  // 2 to 4096 bytes, not parsed
  UtcTime updated_at;
  std::optional<UtcTime> next_attempt_at;
  std::int32_t attempt_increment = 0;
};

// One of the five statuses, exactly; otherwise "invalid import".
Result<std::string> validated_progress_outbox_status(std::string_view text);

// Inside the caller's transaction: one "pending" row for the completion when its series has an
// active confirmed link to the provider and no live completion of the episode has a row yet.
// A cooldown lying after `created_at` becomes the row's next attempt. Answers 0 or 1.
Result<int> enqueue_anime_provider_episode_completed_tx(Connection& connection, std::string_view provider_key,
                                                        std::string_view completion_uid, std::string_view created_at);

// "pending" and "failed" rows whose next attempt has come, oldest first, none while the
// provider cools down. The limit must be 1 to 25.
Result<std::vector<AnimeProgressOutboxRecord>> due_anime_provider_progress_outbox(Database& database,
                                                                                 std::string_view provider_key,
                                                                                 UtcTime now, std::uint32_t limit);

// Puts the provider under a cooldown until `until` (keeping a later stored one) and moves its
// due-or-sooner open rows to `until` with the error text. Answers the number of rows moved.
Result<int> defer_due_anime_provider_progress_outbox(Database& database, std::string_view provider_key, UtcTime now,
                                                     UtcTime until, std::string_view error_text);

// Whole seconds (at least 1) until the earliest future cooldown or retry time; none when
// nothing is scheduled ahead.
Result<std::optional<std::int64_t>> next_anime_provider_progress_retry_after(Database& database,
                                                                             std::string_view provider_key,
                                                                             UtcTime now);
// The same for the provider cooldown alone.
Result<std::optional<std::int64_t>> next_anime_provider_progress_cooldown_after(Database& database,
                                                                                std::string_view provider_key,
                                                                                UtcTime now);

// Writes the update to the row; "invalid import" when no row has the uid.
Status update_anime_provider_progress_outbox_status(Database& database, std::string_view outbox_uid,
                                                    const AnimeProgressOutboxUpdate& update);

// Writes the update only while the row still has the expected identity, episode and status
// and its provider link the expected media id. False when it changed meanwhile.
Result<bool> update_anime_provider_progress_outbox_status_if_current(Database& database,
                                                                    const AnimeProgressOutboxRecord& expected,
                                                                    const AnimeProgressOutboxUpdate& update);

// The row by uid; "invalid import" when there is none.
Result<AnimeProgressOutboxRecord> anime_provider_progress_outbox_entry(Database& database,
                                                                      std::string_view outbox_uid);

// The newest open row of the anime episode a local episode is linked to.
Result<std::optional<AnimeProgressOutboxRecord>> anime_provider_progress_outbox_for_immersion_episode(
    Database& database, std::string_view provider_key, std::string_view episode_uid);

// After a disconnect: sync mode back to ask first, every open row of the provider waits for
// the user, the provider cooldown goes. All or nothing.
Status reset_anilist_progress_sync_on_disconnect(Database& database, std::string_view provider_key, UtcTime now);

}  // namespace yarno::database
