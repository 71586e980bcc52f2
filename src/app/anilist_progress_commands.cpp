/*
 * Registers the six AniList progress commands on the dispatcher, all sharing one handle. Each
 * prepare function decodes its arguments up front and returns a task that runs a coroutine. The
 * coroutines send database, credential and network work to the blocking pool as lambdas built by
 * the `*_work` helpers. Saving the mode, undoing and skipping hold the AniList sync lock while
 * their store call runs. Marking and retrying read the connection generation first and give up, or
 * fall back to plain local work, when the value is odd or has moved since it was read.
 */
#include "app/anilist_progress_commands.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/anilist_progress/rules.hpp"
#include "app/episode_commands.hpp"
#include "core/blocking.hpp"
#include "database/playback_history.hpp"
#include "database/settings.hpp"

namespace yarno::app {

namespace {

namespace progress = anilist_progress;
using progress::AnimeProgressSyncHandle;
using Handle = std::shared_ptr<const AnimeProgressSyncHandle>;
using database::AniListProgressSyncMode;
using integrations::anilist::AniListRequestErrorKind;

constexpr std::string_view kGetMode = "get_anilist_progress_sync_mode";
constexpr std::string_view kSaveMode = "save_anilist_progress_sync_mode";
constexpr std::string_view kMark = "mark_episode_watched";
constexpr std::string_view kUndo = "undo_last_episode_completion";
constexpr std::string_view kRetry = "retry_episode_anilist_progress";
constexpr std::string_view kSkip = "skip_episode_anilist_progress";
constexpr std::string_view kSkippedByUser = "skipped by user";

// The final return covers an enum value outside the three named cases, which maps to "askFirst".
std::string_view mode_json(AniListProgressSyncMode mode) {
  switch (mode) {
    case AniListProgressSyncMode::AskFirst: return "askFirst";
    case AniListProgressSyncMode::Automatic: return "automatic";
    case AniListProgressSyncMode::Never: return "never";
  }
  return "askFirst";
}

// Accepts only the three exact camelCase spellings. A non-string value and an unknown string fail
// with different messages, and the unknown one quotes the received text.
Result<AniListProgressSyncMode, std::string> mode_from_json(const Json& value) {
  if (!value.is_string()) return fail(std::string("expected one of askFirst, automatic, never"));
  const auto& text = value.get_ref<const std::string&>();
  if (text == "askFirst") return AniListProgressSyncMode::AskFirst;
  if (text == "automatic") return AniListProgressSyncMode::Automatic;
  if (text == "never") return AniListProgressSyncMode::Never;
  return fail(std::string("unknown variant `") + text + "`, expected one of `askFirst`, `automatic`, `never`");
}

// Every shared member must be present for the commands and the trigger to do real work. The
// executor is not among the members checked.
bool usable(const AnimeProgressSyncHandle& h) {
  return h.database && h.anilist_credentials && h.anilist && h.anilist_sync_running && h.anilist_sync_rerun &&
         h.anilist_sync_schedule && h.anilist_connection_generation && h.anilist_sync_lock && h.clock && h.sleep;
}

// Reloads the episode detail at word offset 0, so every episode command answers with the page as
// it stands after its own change.
asio::awaitable<Reply> page(Handle h, std::string episode_id) {
  auto load = episode_detail_presentation_at_word_offset(h->database, std::move(episode_id), 0, h->clock);
  co_return co_await std::move(load);
}

// --- blocking work, built outside the coroutines

auto read_mode_work(Handle h) {
  return [h] { return database::anilist_progress_sync_mode(*h->database); };
}
auto save_mode_work(Handle h, AniListProgressSyncMode mode) {
  return [h, mode] { return database::save_anilist_progress_sync_mode(*h->database, mode, h->clock->now()); };
}
// `start` is the connection generation the command read before any work. When it is odd, the
// episode is completed without a progress outbox row and the outcome reports nothing queued.
auto mark_work(Handle h, std::string episode_id, std::uint64_t start) {
  return [h, episode_id = std::move(episode_id), start]() -> Result<database::AnimeCompletionOutcome> {
    const UtcTime now = h->clock->now();
    if (start % 2 != 0) {
      YARNO_TRY_ASSIGN(auto completion,
                       database::mark_anime_episode_watched_without_progress_outbox(*h->database, episode_id, now));
      return database::AnimeCompletionOutcome{std::move(completion), false};
    }
    auto generation = h->anilist_connection_generation;
    // The predicate lets the store compare the current generation with `start`, so a connect or
    // disconnect that happened after the command began can be detected while the completion is
    // written.
    return database::mark_anime_episode_watched_inner(*h->database, episode_id, progress::kProvider, now,
                                                      [generation, start] { return generation->load() == start; });
  };
}
auto undo_work(Handle h, std::string episode_id) {
  return [h, episode_id = std::move(episode_id)] {
    return database::undo_last_anime_episode_completion(*h->database, episode_id, h->clock->now());
  };
}
// A missing outbox row counts as success, because there is nothing to skip.
auto skip_work(Handle h, std::string episode_id) {
  return [h, episode_id = std::move(episode_id)]() -> Status {
    YARNO_TRY_ASSIGN(auto row, database::anime_provider_progress_outbox_for_immersion_episode(
                                   *h->database, progress::kProvider, episode_id));
    if (!row) return {};
    database::AnimeProgressOutboxUpdate update;
    // The row becomes satisfied with the fixed text "skipped by user". Its stored remote state is
    // written back unchanged, so the last known AniList entry survives the skip.
    update.status = std::string(database::outbox_status::satisfied);
    update.last_error = std::string(kSkippedByUser);
    update.remote_state_json = row->remote_state_json;
    update.updated_at = h->clock->now();
    return database::update_anime_provider_progress_outbox_status(*h->database, row->uid, update);
  };
}
auto open_row_work(Handle h, std::string episode_id) {
  return [h, episode_id = std::move(episode_id)]() -> Result<database::AnimeProgressOutboxRecord> {
    YARNO_TRY_ASSIGN(auto row, database::anime_provider_progress_outbox_for_immersion_episode(
                                   *h->database, progress::kProvider, episode_id));
    // An episode with no outbox row is reported as InvalidImport.
    if (!row) return AppError::InvalidImport;
    return std::move(*row);
  };
}
auto cooldown_work(Handle h) {
  return [h] {
    // A value in the result means a provider cooldown is still in force after now. Retry then
    // answers with the page and sends no request.
    return database::next_anime_provider_progress_cooldown_after(*h->database, progress::kProvider, h->clock->now());
  };
}
auto token_work(Handle h) {
  return [h] { return h->anilist_credentials->load(); };
}
auto viewer_work(Handle h, std::string token) {
  return [h, token = std::move(token)]() -> Result<integrations::anilist::AniListResult<integrations::anilist::AniListUser>> {
    return h->anilist->viewer_for_progress_sync(token);
  };
}

// --- the commands

asio::awaitable<Reply> get_mode(Handle h) {
  auto read = read_mode_work(h);
  auto mode = co_await blocking(std::move(read));
  if (!mode.ok()) co_return fail(public_error(mode.error()));
  co_return Json(mode_json(*mode));
}

asio::awaitable<Reply> save_mode(Handle h, AniListProgressSyncMode mode) {
  // `effective` starts as Busy, but both branches below overwrite it before it is read.
  const std::uint64_t start = h->anilist_connection_generation->load();
  Result<AniListProgressSyncMode> effective = AppError::Busy;
  {
    AsyncMutex::Guard guard = co_await h->anilist_sync_lock->lock();
    // A disconnect under way or since began has set the mode back to ask first: keep that.
    if (start % 2 == 0 && h->anilist_connection_generation->load() == start) {
      auto write = save_mode_work(h, mode);
      effective = co_await blocking(std::move(write));
    } else {
      auto read = read_mode_work(h);
      effective = co_await blocking(std::move(read));
    }
    // The lock is released before a pass is spawned, so the pass can take the lock itself.
    guard.release();
  }
  if (!effective.ok()) co_return fail(public_error(effective.error()));
  // A pass also starts when the mode that was read back, rather than saved, is already Automatic.
  if (*effective == AniListProgressSyncMode::Automatic) progress::spawn_anilist_progress_sync_handle(*h);
  co_return Json(mode_json(*effective));
}

asio::awaitable<Reply> mark(Handle h, std::string episode_id) {
  // Mark takes no sync lock. The generation check inside the store work guards the outbox write
  // instead.
  const std::uint64_t start = h->anilist_connection_generation->load();
  auto work = mark_work(h, episode_id, start);
  auto outcome = co_await blocking(std::move(work));
  if (!outcome.ok()) co_return fail(public_error(outcome.error()));
  // A pass is spawned only when the completion actually queued an outbox row.
  if (outcome->queued) progress::spawn_anilist_progress_sync_handle(*h);
  co_return co_await page(h, std::move(episode_id));
}

asio::awaitable<Reply> undo(Handle h, std::string episode_id) {
  Status done;
  {
    AsyncMutex::Guard guard = co_await h->anilist_sync_lock->lock();
    auto work = undo_work(h, episode_id);
    auto undone = co_await blocking(std::move(work));
    // `done` is an ok Status by default, so only a failed undo changes it.
    if (!undone.ok()) done = undone.error();
    guard.release();
  }
  if (!done.ok()) co_return fail(public_error(done.error()));
  co_return co_await page(h, std::move(episode_id));
}

asio::awaitable<Reply> skip(Handle h, std::string episode_id) {
  Status done;
  {
    AsyncMutex::Guard guard = co_await h->anilist_sync_lock->lock();
    auto work = skip_work(h, episode_id);
    done = co_await blocking(std::move(work));
    guard.release();
  }
  if (!done.ok()) co_return fail(public_error(done.error()));
  co_return co_await page(h, std::move(episode_id));
}

asio::awaitable<Reply> retry(Handle h, std::string episode_id) {
  auto find = open_row_work(h, episode_id);
  auto row = co_await blocking(std::move(find));
  if (!row.ok()) co_return fail(public_error(row.error()));
  // Rows parked because the connection changed or was lost are not retried from here. The command
  // answers with the current page instead.
  if (row->last_error && (*row->last_error == database::kOutboxConnectionChangedError ||
                          *row->last_error == database::kOutboxDisconnectedError))
    co_return co_await page(h, std::move(episode_id));
  auto check_cooldown = cooldown_work(h);
  auto cooldown = co_await blocking(std::move(check_cooldown));
  if (!cooldown.ok()) co_return fail(public_error(cooldown.error()));
  if (cooldown->has_value()) co_return co_await page(h, std::move(episode_id));

  const std::uint64_t start = h->anilist_connection_generation->load();
  // An odd generation answers with the page without loading the token or sending any request.
  if (start % 2 != 0) co_return co_await page(h, std::move(episode_id));
  auto load_token = token_work(h);
  auto token = co_await blocking(std::move(load_token));
  if (!token.ok()) co_return fail(public_anilist_progress_error(token.error()));
  // A missing saved token is reported as an authorization failure. A token that fails the shape
  // check is rejected before any request.
  if (!token->has_value()) co_return fail(public_anilist_progress_error(AppError::AniListAuthorizationFailed));
  if (Status shape = integrations::anilist::validate_access_token(**token); !shape.ok())
    co_return fail(public_anilist_progress_error(shape.error()));
  // The generation is checked again after loading the token and again after the viewer request. If
  // it moved, the token or answer may come from another connection, so the result is dropped and
  // the page is returned.
  if (h->anilist_connection_generation->load() != start) co_return co_await page(h, std::move(episode_id));

  auto ask = viewer_work(h, **token);
  auto viewer = co_await blocking(std::move(ask));
  if (h->anilist_connection_generation->load() != start) co_return co_await page(h, std::move(episode_id));
  if (!viewer.ok()) co_return fail(public_anilist_progress_error(viewer.error()));
  if (!viewer->ok()) {
    const auto failure = viewer->error();
    // A rate-limited viewer request defers rows through the store using the limit AniList sent.
    // The command still fails with the rate-limit text.
    if (failure.kind == AniListRequestErrorKind::RateLimited) {
      auto defer = progress::defer_anilist_progress_after_rate_limit(h->store(), failure.rate_limit);
      co_await std::move(defer);
    }
    co_return fail(public_anilist_progress_provider_error(failure));
  }

  // The context carries the generation and lock with the `start` value, so the reconcile can
  // repeat the same staleness check at its save step.
  progress::AnimeProgressMutationContext context{h->anilist_connection_generation, h->anilist_sync_lock, start, false};
  auto reconcile = progress::reconcile_anilist_progress_entry_inner(h->anilist, **token, *row, context, h->store(),
                                                                    (*viewer)->value.id);
  auto outcome = co_await std::move(reconcile);
  // Only a rate-limited outcome is acted on here, by pushing the due outbox rows back by its
  // delay. Any other outcome, including none, still answers with the page.
  if (outcome && outcome->rate_limited) {
    auto defer = progress::defer_due_anilist_progress_outbox(h->store(), outcome->delay_seconds);
    co_await std::move(defer);
  }
  co_return co_await page(h, std::move(episode_id));
}

PreparedCommand task_of(std::function<asio::awaitable<Reply>()> task) {
  PreparedCommand command;
  command.task = std::move(task);
  return command;
}

using Prepare = Result<PreparedCommand, std::string> (*)(const Handle&, const Json&, std::string_view);

// Shared prepare step for the four episode commands. It decodes the string "episodeId", passing
// the command name for error messages, and binds the ID into the task.
template <asio::awaitable<Reply> (*Run)(Handle, std::string)>
Result<PreparedCommand, std::string> episode_command(const Handle& h, const Json& args, std::string_view name) {
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(name, args, "episodeId", json::as_string));
  return task_of([h, id = std::move(id)] { return Run(h, id); });
}

Result<PreparedCommand, std::string> prepare_get_mode(const Handle& h, const Json&, std::string_view) {
  return task_of([h] { return get_mode(h); });
}
// A bad mode fails while the command is being prepared, before any task runs.
Result<PreparedCommand, std::string> prepare_save_mode(const Handle& h, const Json& args, std::string_view name) {
  YARNO_TRY_ASSIGN(auto mode, decode_argument<AniListProgressSyncMode>(name, args, "mode", mode_from_json));
  return task_of([h, mode] { return save_mode(h, mode); });
}

}  // namespace

// Known AniList failures get an "ANILIST_<CODE>:" prefix that the caller can read. Every other
// error falls back to `public_error`.
std::string public_anilist_progress_error(const AppError& error) {
  switch (error.variant()) {
    case AppError::Busy: return "ANILIST_BUSY:Another AniList progress action is already running.";
    case AppError::CredentialServiceUnavailable:
      return "ANILIST_CREDENTIAL:Yarno could not access the saved AniList connection.";
    case AppError::InvalidToken:
    case AppError::AniListAuthorizationFailed:
      return "ANILIST_AUTHORIZATION:AniList did not accept the saved connection.";
    case AppError::ProviderUnavailable: return "ANILIST_DATA:AniList returned progress data Yarno could not safely use.";
    case AppError::AniListRateLimited: return "ANILIST_RATE_LIMITED:AniList asked Yarno to wait before trying again.";
    case AppError::AniListUnavailable: return "ANILIST_UNAVAILABLE:Yarno could not reach AniList.";
    default: return public_error(error);
  }
}

// Converts the request failure to an AppError first, so provider failures share the same public
// texts.
std::string public_anilist_progress_provider_error(const integrations::anilist::AniListRequestError& error) {
  return public_anilist_progress_error(integrations::anilist::to_app_error(error));
}

progress::AnimeProgressSyncHandle anilist_progress_sync_handle(const std::shared_ptr<State>& state,
                                                               asio::any_io_executor runtime,
                                                               std::shared_ptr<const Clock> clock,
                                                               progress::Sleeper sleep) {
  progress::AnimeProgressSyncHandle handle;
  // With a null state the shared members stay empty, which makes `usable` false for this handle.
  if (state) {
    handle.database = state->database;
    handle.anilist_credentials = state->anilist_credentials;
    handle.anilist = state->anilist;
    handle.anilist_sync_running = state->anilist_sync_running;
    handle.anilist_sync_rerun = state->anilist_sync_rerun;
    handle.anilist_sync_schedule = state->anilist_sync_schedule;
    handle.anilist_connection_generation = state->anilist_connection_generation;
    handle.anilist_sync_lock = state->anilist_sync_lock;
  }
  handle.clock = std::move(clock);
  handle.executor = std::move(runtime);
  handle.sleep = std::move(sleep);
  return handle;
}

std::function<void()> anilist_progress_sync_trigger(progress::AnimeProgressSyncHandle handle) {
  // An unusable handle yields a trigger that does nothing.
  if (!usable(handle)) return [] {};
  return [handle = std::move(handle)] { progress::spawn_anilist_progress_sync_handle(handle); };
}

void add_anilist_progress_commands(Dispatcher& dispatcher, progress::AnimeProgressSyncHandle handle) {
  // Readiness is checked once, when the commands are registered. It is not checked again on each
  // call.
  const bool ready = usable(handle);
  auto h = std::make_shared<const AnimeProgressSyncHandle>(std::move(handle));
  const std::pair<std::string_view, Prepare> commands[] = {
      {kGetMode, prepare_get_mode}, {kSaveMode, prepare_save_mode}, {kMark, episode_command<mark>},
      {kUndo, episode_command<undo>}, {kRetry, episode_command<retry>}, {kSkip, episode_command<skip>},
  };
  for (const auto& [name, prepare] : commands) {
    dispatcher.add(name, [h, ready, name = name, prepare = prepare](const Json& args, const std::string&)
                             -> Result<PreparedCommand, std::string> {
      // Unready commands stay registered. They prepare normally, and their task then fails with
      // the generic public error.
      if (!ready) return task_of([]() -> asio::awaitable<Reply> { co_return fail(std::string(kGenericPublicError)); });
      return prepare(h, args, name);
    });
  }
}

}  // namespace yarno::app
