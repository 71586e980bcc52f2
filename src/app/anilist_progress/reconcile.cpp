/*
 * Settles one AniList progress row in a fixed order: local checks on the row, a list-state read, a
 * media-details read, then a mode and snapshot recheck under the sync lock, and finally the save.
 * Each AniList request runs on the blocking pool through a small work lambda. unwrap turns a pool
 * failure into Unavailable, so every failed request takes the same back-off path through
 * retry_anilist_progress_outbox. Every other ending that settles the row goes through
 * mark_anilist_progress_outbox, a compare-and-set against the row as loaded. The connection
 * generation is rechecked after every wait except the save.
 */
#include "app/anilist_progress/reconcile.hpp"

#include <utility>

#include "app/anilist_progress/rules.hpp"
#include "core/blocking.hpp"
#include "database/settings.hpp"
#include "integrations/anilist/documents.hpp"
#include "integrations/anime/provider_media_id.hpp"

namespace yarno::app::anilist_progress {

namespace {

using integrations::anilist::AniListClient;
using integrations::anilist::AniListRequestError;
using integrations::anilist::AniListRequestErrorKind;
using schema::MediaListState;
using schema::MediaListStatus;
namespace status = database::outbox_status;

// The largest signed 32-bit value. Viewer ids outside 1 to this value are rejected before any
// request is built.
constexpr std::uint64_t kMaxAniListId = 2147483647;

template <class T>
using Remote = Result<T, AniListRequestError>;

AniListRequestError invalid_data() { return AniListRequestError::invalid_data(); }
AniListRequestError invalid_token() { return {AniListRequestErrorKind::InvalidToken, {}}; }

// Parses the stored text as a ProviderMediaId, then anilist_id turns it into the numeric id the
// GraphQL variables need. Text that does not parse reads as invalid data.
Remote<std::uint64_t> media_integer(const std::string& media_id_text) {
  auto id = anime::ProviderMediaId::create(media_id_text);
  if (!id.ok()) return fail(invalid_data());
  return anilist::anilist_id(*id);
}

// --- the three requests, blocking; a pool failure reads as AniList being unavailable

Remote<std::optional<MediaListState>> list_state_request(const AniListClient& client, const std::string& token,
                                                         const std::string& media_id, std::uint64_t viewer) {
  // The viewer id is checked before the token, so a bad viewer id fails as invalid data with
  // nothing sent.
  if (viewer < 1 || viewer > kMaxAniListId) return fail(invalid_data());
  if (!anilist::validate_access_token(token).ok()) return fail(invalid_token());
  YARNO_TRY_ASSIGN(std::uint64_t id, media_integer(media_id));
  Json variables = Json::object();
  variables["mediaId"] = id;
  variables["userId"] = viewer;
  YARNO_TRY_ASSIGN(auto answer,
                   client.graphql<schema::MediaListStateData>(token, anilist::documents::kAnimeListState, variables));
  // The requested id and viewer are passed along with the answer. A rejected answer still carries
  // the response's rate-limit data into the InvalidData error, so the back-off can honour it.
  auto state = schema::media_list_state(std::move(answer.value), id, viewer);
  if (!state.ok()) return fail(AniListRequestError{AniListRequestErrorKind::InvalidData, answer.rate_limit});
  return std::move(state).value();
}

Remote<anime::MediaDetails> details_request(const AniListClient& client, const std::string& media_id) {
  auto id = anime::ProviderMediaId::create(media_id);
  if (!id.ok()) return fail(invalid_data());
  YARNO_TRY_ASSIGN(auto answer, client.media_details_by_id(*id));
  return std::move(answer.value);
}

Remote<MediaListState> save_request(const AniListClient& client, const std::string& token, const std::string& media_id,
                                    std::uint64_t viewer, std::uint32_t progress, MediaListStatus target) {
  // The 1 to 100000 progress range is the same one aggregate_episode_progress enforces, so a row
  // that passed that check is not refused here for its progress.
  if (viewer < 1 || viewer > kMaxAniListId || progress < 1 || progress > 100000) return fail(invalid_data());
  if (!anilist::validate_access_token(token).ok()) return fail(invalid_token());
  YARNO_TRY_ASSIGN(std::uint64_t id, media_integer(media_id));
  Json variables = Json::object();
  variables["mediaId"] = id;
  variables["progress"] = progress;
  variables["status"] = schema::media_list_status_text(target);
  YARNO_TRY_ASSIGN(auto answer, client.graphql<schema::SaveMediaListEntryData>(
                                    token, anilist::documents::kSaveAnimeProgress, variables));
  auto state = schema::saved_media_list_state(std::move(answer.value), id, viewer);
  if (!state.ok()) return fail(AniListRequestError{AniListRequestErrorKind::InvalidData, answer.rate_limit});
  return std::move(state).value();
}

// The outer Result is the pool's. Its failure becomes Unavailable with empty rate-limit data, so
// retry_delay_seconds falls back to the attempt-based back-off.
template <class T>
Remote<T> unwrap(Result<Remote<T>> pooled) {
  if (!pooled.ok()) return fail(AniListRequestError{AniListRequestErrorKind::Unavailable, {}});
  return std::move(pooled).value();
}

// Each work lambda captures everything by value, including the client shared_ptr. The request
// therefore owns what it uses while it runs on the pool after the coroutine suspends.
auto list_state_work(std::shared_ptr<const AniListClient> client, std::string token, std::string media_id,
                     std::uint64_t viewer) {
  return [=]() -> Result<Remote<std::optional<MediaListState>>> {
    return list_state_request(*client, token, media_id, viewer);
  };
}
auto details_work(std::shared_ptr<const AniListClient> client, std::string media_id) {
  return [=]() -> Result<Remote<anime::MediaDetails>> { return details_request(*client, media_id); };
}
auto save_work(std::shared_ptr<const AniListClient> client, std::string token, std::string media_id,
               std::uint64_t viewer, std::uint32_t progress, MediaListStatus target) {
  return [=]() -> Result<Remote<MediaListState>> {
    return save_request(*client, token, media_id, viewer, progress, target);
  };
}
auto mode_work(std::shared_ptr<database::Database> database) {
  return [database = std::move(database)] { return database::anilist_progress_sync_mode(*database); };
}
auto current_work(std::shared_ptr<database::Database> database, database::AnimeProgressOutboxRecord row) {
  return [database = std::move(database), row = std::move(row)] {
    return anilist_progress_outbox_snapshot_is_current(*database, row);
  };
}

// An odd generation counts as not connected, and an even one must equal the generation the pass
// started with. With an expected value of 4, a load of 4 passes, while 5 or 6 ends the pass.
bool generation_holds(const AnimeProgressMutationContext& context) {
  const std::uint64_t now = context.anilist_connection_generation->load();
  return now % 2 == 0 && now == context.expected_generation;
}

bool media_id_acceptable(const std::string& text) { return anime::ProviderMediaId::create(text).ok(); }

}  // namespace

// Reloads the row by uid and compares it field by field. A failed or missing load comes back as
// the store's error, not as false.
Result<bool> anilist_progress_outbox_snapshot_is_current(database::Database& database,
                                                         const database::AnimeProgressOutboxRecord& snapshot) {
  YARNO_TRY_ASSIGN(auto loaded, database::anime_provider_progress_outbox_entry(database, snapshot.uid));
  return anime_progress_snapshot_matches(loaded, snapshot);
}

asio::awaitable<std::optional<AnimeProgressRetry>> reconcile_anilist_progress_entry_inner(
    std::shared_ptr<const AniListClient> client, std::string token, database::AnimeProgressOutboxRecord row,
    AnimeProgressMutationContext context, RowStore store, std::uint64_t viewer_id) {
  // Read once at the start, so the below-local failure schedules its next attempt 15 minutes from
  // the start of the pass, not from the save.
  const UtcTime started = store.clock->now();
  const std::string needs_user = std::string(status::needs_user_action);

  // Fails for specials and for episode numbers that are not a plain integer from 1 to 100000. Such
  // rows wait for the learner, and no attempt is counted.
  auto progress = aggregate_episode_progress(row);
  if (!progress.ok()) {
    auto step1 = mark_anilist_progress_outbox(store, row, needs_user, progress.error(), std::nullopt, std::nullopt, false);
    co_await std::move(step1);
    co_return std::nullopt;
  }
  const std::uint32_t local = *progress;
  if (!media_id_acceptable(row.provider_media_id)) {
    auto step2 = mark_anilist_progress_outbox(store, row, needs_user, std::string(progress_error::kInvalidMediaId),
                                          std::nullopt, std::nullopt, false);
    co_await std::move(step2);
    co_return std::nullopt;
  }
  // After a disconnect no request is sent and the row is left untouched for a later pass.
  if (!generation_holds(context)) co_return std::nullopt;

  auto ask_list = list_state_work(client, token, row.provider_media_id, viewer_id);
  auto listed_pooled = co_await blocking(std::move(ask_list));
  auto listed = unwrap(std::move(listed_pooled));
  // Checked before the result is examined, so not even a failed answer is recorded once the
  // connection has changed.
  if (!generation_holds(context)) co_return std::nullopt;
  if (!listed.ok()) {
    // rate_limited is only a flag handed back in AnimeProgressRetry; the delay itself comes from
    // retry_delay_seconds.
    const bool limited = listed.error().kind == AniListRequestErrorKind::RateLimited;
    auto step3 = retry_anilist_progress_outbox(store, row, listed.error().rate_limit,
                                                     std::string(provider_error_summary(listed.error())), limited);
    co_return co_await std::move(step3);
  }
  // An empty optional means the viewer has no list entry for this media. The checks against the
  // entry are then skipped, and the save creates the entry.
  const std::optional<MediaListState> entry = std::move(listed).value();
  std::optional<std::string> entry_json;
  if (entry) {
    entry_json = remote_list_state_json(*entry);
    // The learner's own paused, dropped or repeating entry is never overwritten. The row needs
    // user action, with the remote state recorded.
    if (entry->status == MediaListStatus::Paused || entry->status == MediaListStatus::Dropped ||
        entry->status == MediaListStatus::Repeating) {
      auto step4 = mark_anilist_progress_outbox(store, row, needs_user, std::string(progress_error::kRemoteInactive),
                                            entry_json, std::nullopt, false);
      co_await std::move(step4);
      co_return std::nullopt;
    }
    // Never backwards: a list that already has this episode or more is left as it is.
    if (entry->progress > local || (entry->status == MediaListStatus::Completed && entry->progress == local)) {
      auto step5 = mark_anilist_progress_outbox(store, row, std::string(status::satisfied), std::nullopt, entry_json,
                                            std::nullopt, false);
      co_await std::move(step5);
      co_return std::nullopt;
    }
  }
  if (!generation_holds(context)) co_return std::nullopt;

  auto ask_details = details_work(client, row.provider_media_id);
  auto details_pooled = co_await blocking(std::move(ask_details));
  auto details = unwrap(std::move(details_pooled));
  if (!generation_holds(context)) co_return std::nullopt;
  if (!details.ok()) {
    const bool limited = details.error().kind == AniListRequestErrorKind::RateLimited;
    auto step6 = retry_anilist_progress_outbox(store, row, details.error().rate_limit,
                                                     std::string(provider_error_summary(details.error())), limited);
    co_return co_await std::move(step6);
  }
  // A CURRENT or COMPLETED target depends on the episode count, and movie rows have their own
  // rule. A refused target needs user action.
  auto target = target_anilist_progress_status(row, *details, local);
  if (!target.ok()) {
    auto step7 = mark_anilist_progress_outbox(store, row, needs_user, target.error(), entry_json, std::nullopt, false);
    co_await std::move(step7);
    co_return std::nullopt;
  }
  MediaListStatus goal = *target;
  if (entry) {
    // A COMPLETED entry stays COMPLETED even when the target is CURRENT. For example, a list
    // COMPLETED at 10 with local 12 and no known episode count saves 12 as COMPLETED.
    if (entry->status == MediaListStatus::Completed) goal = MediaListStatus::Completed;
    // Nothing to send when status and progress already match, for example CURRENT at 5 with local
    // 5 and a CURRENT target.
    if (entry->status == goal && entry->progress == local) {
      auto step8 = mark_anilist_progress_outbox(store, row, std::string(status::satisfied), std::nullopt, entry_json,
                                            std::nullopt, false);
      co_await std::move(step8);
      co_return std::nullopt;
    }
  }

  // The last checks, the save and its status write all happen while this guard is held. Another
  // pass therefore cannot save or record the same media in between.
  AsyncMutex::Guard guard = co_await context.anilist_sync_lock->lock();
  if (!generation_holds(context)) co_return std::nullopt;
  // The mode may have changed while the requests ran. A failed read or a non-automatic mode drops
  // the pass without writing the row.
  if (context.require_automatic_mode) {
    auto read_mode = mode_work(store.database);
    auto mode = co_await sync_blocking(std::move(read_mode));
    if (!mode.ok() || *mode != database::AniListProgressSyncMode::Automatic) co_return std::nullopt;
  }
  auto reload = current_work(store.database, row);
  auto current = co_await sync_blocking(std::move(reload));
  // A row that changed, went missing or could not be read ends the pass, since another writer has
  // settled it.
  if (!current.ok() || !*current) co_return std::nullopt;

  auto send = save_work(client, token, row.provider_media_id, viewer_id, local, goal);
  auto saved_pooled = co_await blocking(std::move(send));
  auto saved = unwrap(std::move(saved_pooled));
  // Once sent, the answer is always recorded: no generation check here.
  if (!saved.ok()) {
    const bool limited = saved.error().kind == AniListRequestErrorKind::RateLimited;
    auto step9 = retry_anilist_progress_outbox(store, row, saved.error().rate_limit,
                                                     std::string(provider_error_summary(saved.error())), limited);
    co_return co_await std::move(step9);
  }
  auto saved_json = remote_list_state_json(*saved);
  // The saved answer may report less progress than was sent. Below local is recorded as failed
  // with kBelowLocal and retried after 15 minutes. Both outcomes count an attempt and store the
  // saved state.
  if (saved->progress >= local) {
    auto step10 = mark_anilist_progress_outbox(store, row, std::string(status::submitted), std::nullopt, saved_json,
                                          std::nullopt, true);
    co_await std::move(step10);
  } else {
    auto step11 = mark_anilist_progress_outbox(store, row, std::string(status::failed),
                                          std::string(progress_error::kBelowLocal), saved_json,
                                          started + std::chrono::minutes(15), true);
    co_await std::move(step11);
  }
  // Released only after the status write, so no other pass sees the save without its recorded
  // outcome.
  guard.release();
  co_return std::nullopt;
}

}  // namespace yarno::app::anilist_progress
