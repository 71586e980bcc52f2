#pragma once
// The pure rules of AniList progress sync: how far a completed episode brings the list, which
// list status that means, how long a failed row waits, how a list entry is kept on the row,
// and what a failure is called there. No I/O. (Beside the app, not in the AniList integration,
// because they read the store's outbox record.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "database/progress_outbox.hpp"
#include "integrations/anilist/request_error.hpp"
#include "integrations/anilist/schema/media_list.hpp"
#include "integrations/anime/provider_snapshot.hpp"

namespace yarno::app::anilist_progress {

namespace anilist = integrations::anilist;
namespace schema = integrations::anilist::schema;
namespace anime = integrations::anime;

inline constexpr std::int64_t kMaxRetryDelaySeconds = 21600;
inline constexpr std::int64_t kRateLimitFallbackSeconds = 60;

namespace progress_error {
inline constexpr std::string_view kSpecial = "special episodes need a user decision before AniList sync";
inline constexpr std::string_view kNotAggregate = "episode number is not an aggregate AniList progress value";
inline constexpr std::string_view kInvalidMediaId = "invalid provider media id";
inline constexpr std::string_view kRemoteInactive = "remote list entry is paused, dropped, or repeating";
inline constexpr std::string_view kMovie = "movie progress needs a user decision before AniList sync";
inline constexpr std::string_view kBelowLocal = "remote progress response was below local progress";
inline constexpr std::string_view kRateLimitedCooldown = "AniList rate limited progress sync";
}  // namespace progress_error

// The back-off of a failed row: the retry-after clamped to 1..21600 s when AniList sent one,
// else 2^min(attempt_count, 8) minutes.
std::int64_t retry_delay_seconds(std::uint32_t attempt_count, const anilist::AniListRateLimit& rate_limit);
// The provider cooldown after a rate limit: the retry-after clamped to 1..21600 s, else 60 s.
std::int64_t rate_limit_cooldown_seconds(const anilist::AniListRateLimit& rate_limit);

// The list progress a row stands for: its episode number as a plain count 1..100000. Specials
// and other numbers are errors carrying the row's last-error text.
Result<std::uint32_t, std::string> aggregate_episode_progress(const database::AnimeProgressOutboxRecord& row);

// CURRENT, or COMPLETED when the count reaches the series' known length; movies only as one
// single-episode MOVIE.
Result<schema::MediaListStatus, std::string> target_anilist_progress_status(
    const database::AnimeProgressOutboxRecord& row, const anime::MediaDetails& details, std::uint32_t progress);

// The entry as the row keeps it: compact, keys in byte order, the score widened to a double.
std::optional<std::string> remote_list_state_json(const schema::MediaListState& state);

// The row's last error after a failed request.
std::string_view provider_error_summary(const anilist::AniListRequestError& error);

// True when every field but the uid is as in the snapshot.
bool anime_progress_snapshot_matches(const database::AnimeProgressOutboxRecord& loaded,
                                     const database::AnimeProgressOutboxRecord& snapshot);

}  // namespace yarno::app::anilist_progress
