/*
 * Registers the mpv playback commands on the dispatcher. Each command decodes its arguments when
 * prepared, then returns a task that runs the store or player work on the blocking pool. Player
 * commands first ask the study slot whether the calling window's study is active; if not, they
 * leave the player alone and answer the idle presentation or null. Watching an episode is a chain:
 * load a WatchPlan, launch mpv under the launch lock, start immersion tracking and the AniList
 * watcher, mark the episode opened, then answer a fresh episode page, or the plan's page if that
 * fails. All commands share one services record, and a command whose services are incomplete
 * answers Busy once its arguments decode.
 */
#include "app/playback_commands.hpp"

#include <utility>

#include "app/anilist_progress/playback_watcher.hpp"
#include "app/episode_commands.hpp"
#include "app/episode_presentation.hpp"
#include "app/immersion_monitor.hpp"
#include "app/window_roles.hpp"
#include "database/anime_links.hpp"
#include "database/episodes.hpp"
#include "database/playback_overlay.hpp"
#include "database/settings.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

namespace mpv = integrations::mpv;

constexpr std::string_view kWatch = "watch_episode_in_mpv";
constexpr std::string_view kPlayback = "get_mpv_playback";
constexpr std::string_view kPaused = "set_mpv_paused";
constexpr std::string_view kSpeed = "set_mpv_speed";
constexpr std::string_view kSeek = "seek_current_subtitle";
constexpr std::string_view kAutoPause = "set_auto_pause";
constexpr std::string_view kGetStyle = "get_subtitle_overlay_style";
constexpr std::string_view kSaveStyle = "save_subtitle_overlay_style";

using Prepared = Result<PreparedCommand, std::string>;

// Every pointer and both callbacks must be set. playback_services leaves database, mpv, study,
// launch_lock and start_immersion empty when there is no managed state, so each command fails here
// in that case.
bool complete(const PlaybackServices& s) {
  return s.database && s.mpv && s.study && s.launch_lock && s.clock && s.events && s.start_immersion &&
         s.record_anime_playback;
}

// The task answers the Busy public error when run. It is returned in place of any prepared command
// whose services are incomplete.
PreparedCommand generic_failure() {
  PreparedCommand command;
  command.task = []() -> asio::awaitable<Reply> { co_return fail(public_error(AppError::Busy)); };
  return command;
}

// Reply mapper for steps whose result is already JSON.
Json identity(Json value) { return value; }

// The store and the player each keep their own record of the four colours.
mpv::SubtitleOverlayStyle player_style(const database::SubtitleOverlayStyle& stored) {
  return {stored.known_color, stored.review_color, stored.unknown_color, stored.furigana_color};
}
database::SubtitleOverlayStyle stored_style(const mpv::SubtitleOverlayStyle& style) {
  return {style.known_color, style.review_color, style.unknown_color, style.furigana_color};
}
Json style_json(const database::SubtitleOverlayStyle& stored) { return mpv::to_json(player_style(stored)); }
// Reply mapper for the steering commands: whether the step ran is dropped, and the caller gets
// null either way.
Json null_json(bool) { return Json(nullptr); }

// Whether the window owns the running study session (its study is active).
Result<bool> owns_active_study(const PlaybackServices& s, std::string_view label) {
  YARNO_TRY_ASSIGN(auto study, caller_study_state(*s.study, label));
  return study.has_value() && study->phase == StudyPhase::Active;
}

// --- the blocking steps

Result<Json> playback_for(const PlaybackServices& s, std::string_view label) {
  YARNO_TRY_ASSIGN(bool active, owns_active_study(s, label));
  if (!active) return mpv::to_json(mpv::PlaybackPresentation{});
  YARNO_TRY_ASSIGN(auto presentation, s.mpv->playback());
  return mpv::to_json(presentation);
}

// Runs `steer` on the player for a window with an active study; answers whether it ran.
template <class Steer>
Result<bool> steer_player(const PlaybackServices& s, std::string_view label, Steer steer) {
  YARNO_TRY_ASSIGN(bool active, owns_active_study(s, label));
  if (!active) return false;
  YARNO_TRY(steer());
  return true;
}

// The main window may always set the value; any other window needs a study that is Reserved or
// Active. The event is emitted only after the player accepted the value, so a failed set emits
// nothing.
Result<bool> set_auto_pause_for(const PlaybackServices& s, std::string_view label, bool enabled) {
  if (label != kMainWindowLabel) {
    YARNO_TRY_ASSIGN(auto study, caller_study_state(*s.study, label));
    bool may = study && (study->phase == StudyPhase::Reserved || study->phase == StudyPhase::Active);
    if (!may) return false;
  }
  YARNO_TRY(s.mpv->set_auto_pause(enabled));
  s.events->emit(kAutoPauseChangedEvent, Json(enabled));
  return true;
}

// The save: the colours first, then the window's right to save (a window that may not
// answers the submitted style and nothing happens), the row, and the running overlay.
Result<Json> save_style_for(const PlaybackServices& s, std::string_view label, const mpv::SubtitleOverlayStyle& style) {
  // Colour validation runs before the permission check, so an invalid style fails even for a
  // window that may not save.
  YARNO_TRY(style.validate());
  YARNO_TRY_ASSIGN(bool may, window_can_save_subtitle_overlay_style(*s.study, label));
  if (!may) return mpv::to_json(style);
  // The store returns the colours it actually wrote, and those are what the player gets and the
  // reply shows.
  YARNO_TRY_ASSIGN(auto stored, database::save_subtitle_overlay_style(*s.database, stored_style(style), s.clock->now()));
  YARNO_TRY(s.mpv->set_subtitle_overlay_style(player_style(stored)));
  return style_json(stored);
}

// The launch: the launch lock without waiting, no study in the slot, then mpv.
Result<Uuid> launch_watch(const PlaybackServices& s, const WatchPlan& plan, bool auto_pause) {
  // `launching` holds the lock until this function returns, covering both the study check and the
  // mpv launch. A failing try_lock returns its error at once instead of waiting.
  YARNO_TRY_ASSIGN(auto launching, s.launch_lock->try_lock());
  YARNO_TRY(ensure_no_study(*s.study));
  return s.mpv->launch_path_with_overlay(plan.video_path, plan.cues, plan.style, std::nullopt, auto_pause);
}

// The opened time as stored, or nothing when the mark failed.
Result<std::string> mark_opened(const PlaybackServices& s, std::string_view episode_id) {
  // The same `now` is both stored and formatted, so the reply's lastOpenedAt equals the stored
  // time.
  UtcTime now = s.clock->now();
  YARNO_TRY(database::mark_episode_opened(*s.database, episode_id, now));
  return format_rfc3339(now);
}

// Made outside the coroutine bodies (GCC 12 mishandles lambdas and braced lists there).
auto plan_work(PlaybackServices s, std::string episode_id) {
  // Captures the services and id by value, so the work stays valid on the blocking pool after the
  // caller's frame is gone.
  return [s = std::move(s), episode_id = std::move(episode_id)] {
    return load_watch_plan(*s.database, episode_id, s.clock->now());
  };
}
// The plan is shared between the coroutine and this work, not copied.
auto launch_work(PlaybackServices s, std::shared_ptr<const WatchPlan> plan, bool auto_pause) {
  return [s = std::move(s), plan = std::move(plan), auto_pause] { return launch_watch(s, *plan, auto_pause); };
}
auto opened_work(PlaybackServices s, std::string episode_id) {
  return [s = std::move(s), episode_id = std::move(episode_id)] { return mark_opened(s, episode_id); };
}

// Immersion tracking always starts; the AniList watcher starts only when the episode has a linked
// anime episode.
void begin_watching(const PlaybackServices& s, const Uuid& session, const std::string& episode_id,
                    const std::optional<std::string>& anime_episode_id) {
  s.start_immersion(session, episode_id);
  if (anime_episode_id) s.record_anime_playback(session, {episode_id}, {*anime_episode_id});
}

// Writes lastOpenedAt into the page only when the mark succeeded and the page has an "episode"
// member; otherwise the page is returned unchanged.
Json page_with_opened(Json page, const Result<std::string>& opened) {
  if (opened.ok() && page.contains("episode")) page["episode"]["lastOpenedAt"] = *opened;
  return page;
}

// Failures up to and including the launch answer the public error. Once mpv runs, a failed mark or
// a failed page build no longer fails the command.
asio::awaitable<Reply> watch_task(PlaybackServices s, std::string episode_id, bool auto_pause) {
  Result<WatchPlan> loaded = co_await blocking(plan_work(s, episode_id));
  if (!loaded.ok()) co_return fail(public_error(loaded.error()));
  auto plan = std::make_shared<const WatchPlan>(std::move(loaded).value());
  Result<Uuid> session = co_await blocking(launch_work(s, plan, auto_pause));
  if (!session.ok()) co_return fail(public_error(session.error()));
  begin_watching(s, *session, episode_id, plan->anime_episode_id);
  Result<std::string> opened = co_await blocking(opened_work(s, episode_id));
  // The freshly built page at word offset 0 is preferred. If building it fails, the answer is the
  // prepared page, with the opened time added when the mark succeeded.
  Reply fresh = co_await episode_detail_presentation_at_word_offset(s.database, episode_id, 0, s.clock);
  if (fresh.ok()) co_return fresh;
  co_return Reply(page_with_opened(plan->prepared_page, opened));
}

// --- argument decoding and binding

Prepared prepare_watch(const PlaybackServices& s, const Json& args, const std::string&) {
  // A decode error from either argument is returned before any task exists.
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(kWatch, args, "episodeId", json::as_string));
  YARNO_TRY_ASSIGN(auto auto_pause, decode_argument<bool>(kWatch, args, "autoPause", json::as_bool));
  PreparedCommand command;
  // Built directly rather than through blocking_command, because the task chains several blocking
  // steps.
  command.task = [s, id, auto_pause] { return watch_task(s, id, auto_pause); };
  return command;
}

Prepared prepare_playback(const PlaybackServices& s, const Json&, const std::string& label) {
  return blocking_command([s, label] { return playback_for(s, label); }, identity);
}

Prepared prepare_paused(const PlaybackServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto paused, decode_argument<bool>(kPaused, args, "paused", json::as_bool));
  return blocking_command(
      [s, label, paused] { return steer_player(s, label, [&] { return s.mpv->set_paused(paused); }); }, null_json);
}

Prepared prepare_speed(const PlaybackServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto speed, decode_argument<float>(kSpeed, args, "speed", json::as_f32));
  return blocking_command(
      [s, label, speed] { return steer_player(s, label, [&] { return s.mpv->set_speed(speed); }); }, null_json);
}

Prepared prepare_seek(const PlaybackServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto token, decode_argument<std::string>(kSeek, args, "cueToken", json::as_string));
  YARNO_TRY_ASSIGN(auto offset, decode_argument<std::int32_t>(kSeek, args, "offset", json::as_i32));
  return blocking_command(
      [s, label, token, offset] {
        // Only offsets -1, 0 and 1 reach the player; an offset of 2, for example, gives the
        // InvalidImport error.
        return steer_player(s, label, [&]() -> Status {
          // Checked after the study: a caller without an active study gets null for any offset.
          if (offset < -1 || offset > 1) return AppError::InvalidImport;
          return s.mpv->seek_cue(token, offset);
        });
      },
      null_json);
}

Prepared prepare_auto_pause(const PlaybackServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto enabled, decode_argument<bool>(kAutoPause, args, "enabled", json::as_bool));
  return blocking_command([s, label, enabled] { return set_auto_pause_for(s, label, enabled); }, null_json);
}

Prepared prepare_get_style(const PlaybackServices& s, const Json&, const std::string&) {
  return blocking_command([s] { return database::subtitle_overlay_style(*s.database); }, style_json);
}

Prepared prepare_save_style(const PlaybackServices& s, const Json& args, const std::string& label) {
  YARNO_TRY_ASSIGN(auto style,
                   decode_argument<mpv::SubtitleOverlayStyle>(kSaveStyle, args, "style", mpv::overlay_style_from_json));
  return blocking_command([s, label, style] { return save_style_for(s, label, style); }, identity);
}

}  // namespace

Result<WatchPlan> load_watch_plan(database::Database& database, std::string_view episode_id, UtcTime now) {
  auto episode = database::episode(database, episode_id);
  if (!episode.ok()) {
    // An InvalidImport from the episode read becomes InvalidMediaFile; any other error passes
    // through unchanged.
    return episode.error() == AppError::InvalidImport ? AppError(AppError::InvalidMediaFile) : episode.error();
  }
  auto video = mpv::validated_local_file(episode->media_path, mpv::kVideoExtensions, AppError::MediaFileUnavailable);
  // The check's own error is replaced by MediaFileUnavailable.
  if (!video.ok()) return AppError::MediaFileUnavailable;
  // An episode without a subtitle session cannot be watched, because its cues are read through
  // that session.
  if (!episode->session_uid) return AppError::InvalidImport;
  WatchPlan plan;
  plan.video_path = episode->media_path;
  plan.subtitle_session_id = *episode->session_uid;
  YARNO_TRY_ASSIGN(plan.cues, database::subtitle_cues_for_playback(database, *episode->session_uid, now));
  YARNO_TRY_ASSIGN(auto stored, database::subtitle_overlay_style(database));
  plan.style = player_style(stored);
  YARNO_TRY_ASSIGN(auto link, database::anime_episode_link_for_immersion_episode(database, episode_id));
  if (link) plan.anime_episode_id = link->anime_episode_uid;
  // The page is built now, while the episode and link are at hand, so watch_task can answer it if
  // the fresh page fails.
  plan.prepared_page = episode_detail_presentation(*episode, link, nullptr);
  return plan;
}

PlaybackServices playback_services(const CommandServices& services,
                                   const anilist_progress::AnimeProgressSyncHandle& progress) {
  PlaybackServices out;
  out.clock = services.clock;
  out.events = services.events;
  if (const auto& state = services.managed.state) {
    out.database = state->database;
    out.mpv = state->mpv;
    out.study = state->study;
    out.launch_lock = state->ai_request_lock;
    // The callback keeps only a weak reference, so it does not keep the state alive; once the
    // state is gone it returns without doing anything.
    std::weak_ptr<State> weak = state;
    out.start_immersion = [weak](const Uuid& session, const std::string& episode_id) {
      auto held = weak.lock();
      if (!held) return;
      set_active_immersion_context(*held->immersion_context, session, episode_id);
      monitor_immersion(*held);
    };
  }
  // This callback is set even without state, capturing empty database and mpv pointers. complete()
  // rejects every command in that case before this could run.
  out.record_anime_playback = [database = out.database, mpv = out.mpv, progress](
                                  const Uuid& session, const domain::LocalEpisodeId& episode,
                                  const domain::AnimeEpisodeId& anime_episode) {
    anilist_progress::watch_anime_playback(database, mpv, session, episode, anime_episode, progress);
  };
  return out;
}

void add_playback_commands(Dispatcher& dispatcher, PlaybackServices services) {
  using Prepare = Prepared (*)(const PlaybackServices&, const Json&, const std::string&);
  const std::pair<std::string_view, Prepare> commands[] = {
      {kWatch, prepare_watch},         {kPlayback, prepare_playback},   {kPaused, prepare_paused},
      {kSpeed, prepare_speed},         {kSeek, prepare_seek},           {kAutoPause, prepare_auto_pause},
      {kGetStyle, prepare_get_style},  {kSaveStyle, prepare_save_style},
  };
  // One shared, immutable copy of the services serves every registered command.
  auto shared = std::make_shared<const PlaybackServices>(std::move(services));
  for (const auto& [name, prepare] : commands) {
    dispatcher.add(name, [shared, prepare](const Json& args, const std::string& label) -> Prepared {
      auto prepared = prepare(*shared, args, label);
      // Argument errors come before missing services, because the completeness check runs only
      // after a successful preparation.
      if (prepared.ok() && !complete(*shared)) return generic_failure();
      return prepared;
    });
  }
}

}  // namespace yarno::app
