/*
 * Holds the pure rules of progress sync, with no store or network access. They cover back-off and
 * cooldown delays from the attempt count and AniList's retry-after, and reading an outbox row as
 * an aggregate episode number. They also choose CURRENT or COMPLETED for the save, serialise a
 * list state for the row, summarise request errors for last_error, and compare a reloaded row with
 * its snapshot. Reconcile and the row writes call these to decide what to send and what to record.
 */
#include "app/anilist_progress/rules.hpp"

#include <algorithm>
#include <limits>

#include "core/json.hpp"

namespace yarno::app::anilist_progress {

namespace {

using schema::MediaListStatus;

// A retry-after too large for int64 counts as absent. Any other value is clamped to 1 through
// kMaxRetryDelaySeconds, so a retry-after of 0 becomes 1 s.
std::optional<std::int64_t> retry_after(const anilist::AniListRateLimit& rate_limit) {
  if (!rate_limit.retry_after_seconds) return std::nullopt;
  if (*rate_limit.retry_after_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(*rate_limit.retry_after_seconds), 1, kMaxRetryDelaySeconds);
}

// An absent date becomes JSON null. A missing day or month is written as null inside the object,
// and the year is written as stored.
Json date_json(const std::optional<schema::FuzzyDate>& date) {
  if (!date) return nullptr;
  Json out = Json::object();
  out["day"] = date->day ? Json(*date->day) : Json(nullptr);
  out["month"] = date->month ? Json(*date->month) : Json(nullptr);
  out["year"] = date->year;
  return out;
}

std::string_view status_word(MediaListStatus status) {
  switch (status) {
    case MediaListStatus::Planning: return "planning";
    case MediaListStatus::Current: return "current";
    case MediaListStatus::Completed: return "completed";
    case MediaListStatus::Paused: return "paused";
    case MediaListStatus::Dropped: return "dropped";
    case MediaListStatus::Repeating: return "repeating";
  }
  // Reached only for a value outside the listed enumerators.
  return "planning";
}

}  // namespace

std::int64_t retry_delay_seconds(std::uint32_t attempt_count, const anilist::AniListRateLimit& rate_limit) {
  if (auto after = retry_after(rate_limit)) return *after;
  // The exponent is capped at 8: attempt 0 gives 60 s, attempt 3 gives 480 s, and 8 or more gives
  // 15360 s. The result is then limited to kMaxRetryDelaySeconds.
  return std::min<std::int64_t>((std::int64_t{1} << std::min<std::uint32_t>(attempt_count, 8)) * 60,
                                kMaxRetryDelaySeconds);
}

std::int64_t rate_limit_cooldown_seconds(const anilist::AniListRateLimit& rate_limit) {
  return retry_after(rate_limit).value_or(kRateLimitFallbackSeconds);
}

Result<std::uint32_t, std::string> aggregate_episode_progress(const database::AnimeProgressOutboxRecord& row) {
  if (row.episode_kind == "special") return fail(std::string(progress_error::kSpecial));
  const std::string& number = row.episode_number;
  // Allows one to six digits with no leading zero, so "0", "007" and "12.5" fail, and stoul cannot
  // go out of range.
  const bool digits = !number.empty() && number.size() <= 6 && number[0] != '0' &&
                      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return fail(std::string(progress_error::kNotAggregate));
  const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(number));
  // Six digits allow up to 999999, so values above 100000 are refused here.
  if (value < 1 || value > 100000) return fail(std::string(progress_error::kNotAggregate));
  return value;
}

Result<schema::MediaListStatus, std::string> target_anilist_progress_status(
    const database::AnimeProgressOutboxRecord& row, const anime::MediaDetails& details, std::uint32_t progress) {
  if (row.episode_kind == "movie") {
    // A movie row completes only as progress 1 on movie-format media with one episode or an
    // unknown count. Any other movie row needs user action.
    if (progress == 1 && details.format == anime::MediaFormat::movie &&
        (!details.episode_count || *details.episode_count == 1))
      return MediaListStatus::Completed;
    return fail(std::string(progress_error::kMovie));
  }
  // With 12 episodes, progress 12 gives COMPLETED and 11 gives CURRENT. An unknown episode count
  // always gives CURRENT.
  if (details.episode_count && *details.episode_count == progress) return MediaListStatus::Completed;
  return MediaListStatus::Current;
}

std::optional<std::string> remote_list_state_json(const schema::MediaListState& state) {
  Json out = Json::object();
  out["completedOn"] = date_json(state.completed_on);
  out["progress"] = state.progress;
  out["repeat"] = state.repeat;
  // Widened exactly, not rounded to the float's shortest form: 72.3f is 72.30000305175781.
  out["score"] = state.score ? Json(static_cast<double>(*state.score)) : Json(nullptr);
  out["startedOn"] = date_json(state.started_on);
  out["status"] = status_word(state.status);
  try {
    return json::write(out);
  } catch (...) {
    return std::nullopt;
  }
}

std::string_view provider_error_summary(const anilist::AniListRequestError& error) {
  switch (error.kind) {
    case anilist::AniListRequestErrorKind::InvalidToken:
    case anilist::AniListRequestErrorKind::Unauthorized: return "AniList authorization failed";
    case anilist::AniListRequestErrorKind::RateLimited: return progress_error::kRateLimitedCooldown;
    case anilist::AniListRequestErrorKind::Unavailable: return "AniList progress sync unavailable";
    case anilist::AniListRequestErrorKind::InvalidData: break;
  }
  // Reached by InvalidData and by any kind outside the listed cases.
  return "AniList returned unusable progress data";
}

bool anime_progress_snapshot_matches(const database::AnimeProgressOutboxRecord& loaded,
                                     const database::AnimeProgressOutboxRecord& snapshot) {
  // Status, attempt count, last error and remote state are part of the comparison, so any status
  // write in between makes the snapshot stale.
  return loaded.provider_key == snapshot.provider_key && loaded.provider_link_uid == snapshot.provider_link_uid &&
         loaded.provider_media_id == snapshot.provider_media_id && loaded.completion_uid == snapshot.completion_uid &&
         loaded.anime_episode_uid == snapshot.anime_episode_uid && loaded.season_number == snapshot.season_number &&
         loaded.episode_number == snapshot.episode_number && loaded.episode_kind == snapshot.episode_kind &&
         loaded.status == snapshot.status && loaded.attempt_count == snapshot.attempt_count &&
         loaded.last_error == snapshot.last_error && loaded.remote_state_json == snapshot.remote_state_json;
}

}  // namespace yarno::app::anilist_progress
