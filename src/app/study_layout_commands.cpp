/*
 * Registers the two study-layout commands and runs a study as a coroutine that alternates short
 * blocking-pool jobs (plan loading, monitor choice, window opening, launch, polling, the opened
 * mark) with awaits on the runtime. Each blocking step comes from a factory that copies the
 * services into its lambda. The slot reservation taken first is released by StudyReservation when
 * the coroutine returns, on every path. When a needed service is missing, both commands answer the
 * busy error instead of running.
 */
#include "app/study_layout_commands.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/episode_commands.hpp"
#include "app/window_roles.hpp"
#include "database/episodes.hpp"

namespace yarno::app {

namespace {

constexpr std::string_view kStudy = "watch_episode_in_study_layout";
constexpr std::string_view kExit = "exit_study_layout";

// Every service the two commands dereference; record_anime_playback is optional and checked where
// it is used.
bool complete(const StudyLayoutServices& s) {
  const PlaybackServices& p = s.playback;
  return p.database && p.mpv && p.study && p.launch_lock && p.clock && p.start_immersion && s.windows;
}

struct LayoutChoice {
  std::optional<StudyGeometry> geometry;
  std::optional<integrations::mpv::MpvPlacement> placement;  // physical pixels
};

// The main window's monitor (an unreadable one is the player's failure) and the layout there.
Result<LayoutChoice> choose_layout(StudyWindows& windows) {
  auto chosen = windows.current_monitor();
  if (!chosen.ok()) return AppError::MpvPlaybackFailed;
  LayoutChoice choice;
  choice.geometry = layout_on_monitor(*chosen, windows.monitors());
  if (choice.geometry) choice.placement = physical_placement(choice.geometry->player, (*chosen)->scale);
  return choice;
}

Result<Uuid> launch_study(const StudyLayoutServices& s, const WatchPlan& plan,
                          const std::optional<integrations::mpv::MpvPlacement>& placement, bool auto_pause) {
  // The launch lock is held only for the launch call; when try_lock fails its error is returned
  // and nothing launches.
  YARNO_TRY_ASSIGN(auto launching, s.playback.launch_lock->try_lock());
  return s.playback.mpv->launch_path_with_overlay(plan.video_path, plan.cues, plan.style, placement, auto_pause);
}

// What exit answers: whether the caller saw a study, or whether its player was stopped.
Result<bool> exit_study(const StudyLayoutServices& s, std::string_view label) {
  // Read before cancelling so a call with nothing to stop still answers whether a study was
  // visible, e.g. true for a Reserved study that is now Cancelled.
  YARNO_TRY_ASSIGN(auto seen, caller_study_state(*s.playback.study, label));
  YARNO_TRY_ASSIGN(auto stop, cancel_study_for_window(*s.playback.study, label));
  if (!stop) return seen.has_value();
  // A failed stop puts the study back to Active, so a later exit can try again, and answers false.
  if (s.playback.mpv->stop_session(stop->session_id)) return true;
  restore_study_after_failed_stop(*s.playback.study, std::move(*stop));
  return false;
}

Json receipt(const Uuid& session, bool layout_applied, Json page) {
  Json out = Json::object();
  out["sessionId"] = session.to_string();
  out["layoutApplied"] = layout_applied;
  out["episode"] = std::move(page);
  return out;
}

// The blocking steps, made outside the coroutine bodies (GCC 12 mishandles lambdas there).
auto plan_work(StudyLayoutServices s, std::string episode_id) {
  return [s = std::move(s), episode_id = std::move(episode_id)] {
    return load_watch_plan(*s.playback.database, episode_id, s.playback.clock->now());
  };
}
auto layout_work(StudyLayoutServices s) {
  return [s = std::move(s)] { return choose_layout(*s.windows); };
}
auto open_work(StudyLayoutServices s, std::string label, std::optional<StudyGeometry> geometry, bool auto_pause) {
  return [s = std::move(s), label = std::move(label), geometry, auto_pause] {
    return s.windows->open_companion(label, geometry, auto_pause);
  };
}
// The plan is shared and const so the lambda copies a pointer, and the coroutine still reads the
// plan after the launch.
auto launch_work(StudyLayoutServices s, std::shared_ptr<const WatchPlan> plan,
                 std::optional<integrations::mpv::MpvPlacement> placement, bool auto_pause) {
  return [s = std::move(s), plan = std::move(plan), placement, auto_pause] {
    return launch_study(s, *plan, placement, auto_pause);
  };
}
auto stop_work(StudyLayoutServices s, Uuid session) {
  return [s = std::move(s), session]() -> Result<bool> { return s.playback.mpv->stop_session(session); };
}
auto playing_work(StudyLayoutServices s, Uuid session) {
  return [s = std::move(s), session]() -> Result<bool> { return s.playback.mpv->is_session_playing(session); };
}
auto opened_work(StudyLayoutServices s, std::string episode_id) {
  return [s = std::move(s), episode_id = std::move(episode_id)] {
    return database::mark_episode_opened(*s.playback.database, episode_id, s.playback.clock->now());
  };
}

void begin_watching(const StudyLayoutServices& s, const Uuid& session, const std::string& episode_id,
                    const std::optional<std::string>& anime_episode_id) {
  s.playback.start_immersion(session, episode_id);
  if (anime_episode_id && s.playback.record_anime_playback)
    s.playback.record_anime_playback(session, {episode_id}, {*anime_episode_id});
}

// Until the player no longer runs the session: one short pool job per poll, a timer between.
asio::awaitable<Status> wait_for_session_end(StudyLayoutServices s, Uuid session) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  while (true) {
    Result<bool> playing = co_await blocking(playing_work(s, session));
    if (!playing.ok()) co_return playing.error();
    if (!*playing) co_return Status{};
    timer.expires_after(s.poll_interval);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<Reply> study_task(StudyLayoutServices s, std::string episode_id, bool auto_pause) {
  // A held slot fails here before any reservation exists, so no guard can empty another run's
  // study.
  Result<Uuid> study_id = begin_study(*s.playback.study);
  if (!study_id.ok()) co_return fail(public_error(study_id.error()));
  // From here every way out empties the slot.
  StudyReservation reservation(s.playback.study);
  const std::string label = companion_label(*study_id);

  Result<WatchPlan> loaded = co_await blocking(plan_work(s, episode_id));
  if (!loaded.ok()) co_return fail(public_error(loaded.error()));
  auto plan = std::make_shared<const WatchPlan>(std::move(loaded).value());
  Result<LayoutChoice> layout = co_await blocking(layout_work(s));
  if (!layout.ok()) co_return fail(public_error(layout.error()));
  // The companion window opens before mpv launches, with a geometry that may be empty.
  Status opened = co_await blocking(open_work(s, label, layout->geometry, auto_pause));
  if (!opened.ok()) co_return fail(public_error(opened.error()));

  Result<Uuid> session = co_await blocking(launch_work(s, plan, layout->placement, auto_pause));
  // The companion window opened above is closed when the player cannot start.
  if (!session.ok()) {
    s.windows->close_window(label);
    co_return fail(public_error(session.error()));
  }
  // Activation fails when the study left Reserved meanwhile, e.g. an exit or a closed companion
  // window cancelled it during the launch.
  if (activate_study(*s.playback.study, *study_id, *session, episode_id, plan->subtitle_session_id,
                            plan->video_path)) {
    begin_watching(s, *session, episode_id, plan->anime_episode_id);
  } else {
    // Cancelled while it launched: the new player goes at once, so the wait ends at once.
    Result<bool> stopped = co_await blocking(stop_work(s, *session));
    if (!stopped.ok()) co_return fail(public_error(stopped.error()));
  }

  // The window is closed even after a failed wait, before the error is answered.
  Status waited = co_await wait_for_session_end(s, *session);
  s.windows->close_window(label);
  if (!waited.ok()) co_return fail(public_error(waited.error()));
  Status marked = co_await blocking(opened_work(s, episode_id));
  (void)marked;  // the receipt stands without the opened mark
  // A page failure is answered as it is, without the receipt.
  Reply page = co_await episode_detail_presentation_at_word_offset(s.playback.database, episode_id, 0,
                                                                   s.playback.clock);
  if (!page.ok()) co_return page;
  // layoutApplied reports whether a geometry was found, and so whether the player got a placement.
  co_return Reply(receipt(*session, layout->geometry.has_value(), std::move(page).value()));
}

// Arguments are decoded before the services are checked (see the registration below), so bad
// arguments report their decode message even when services are missing.
Result<PreparedCommand, std::string> prepare_study(const StudyLayoutServices& s, const Json& args) {
  YARNO_TRY_ASSIGN(auto id, decode_argument<std::string>(kStudy, args, "episodeId", json::as_string));
  YARNO_TRY_ASSIGN(auto auto_pause, decode_argument<bool>(kStudy, args, "autoPause", json::as_bool));
  PreparedCommand command;
  command.task = [s, id, auto_pause] { return study_task(s, id, auto_pause); };
  return command;
}

Result<PreparedCommand, std::string> prepare_exit(const StudyLayoutServices& s, const std::string& label) {
  // Exit runs on the blocking pool and answers its boolean as plain JSON.
  return blocking_command([s, label] { return exit_study(s, label); }, [](bool value) { return Json(value); });
}

PreparedCommand generic_failure() {
  PreparedCommand command;
  // Missing services answer the generic busy error rather than naming what is missing.
  command.task = []() -> asio::awaitable<Reply> { co_return fail(public_error(AppError::Busy)); };
  return command;
}

}  // namespace

std::string companion_label(const Uuid& study_id) { return std::string(kCompanionLabelPrefix) + study_id.to_string(); }

StudyLayoutServices study_layout_services(const CommandServices& services,
                                         const anilist_progress::AnimeProgressSyncHandle& progress) {
  StudyLayoutServices out;
  out.playback = playback_services(services, progress);
  out.windows = services.study_windows;
  return out;
}

void add_study_layout_commands(Dispatcher& dispatcher, StudyLayoutServices services) {
  // Both handlers share one immutable copy of the services.
  auto shared = std::make_shared<const StudyLayoutServices>(std::move(services));
  dispatcher.add(kStudy, [shared](const Json& args, const std::string&) -> Result<PreparedCommand, std::string> {
    auto prepared = prepare_study(*shared, args);
    if (prepared.ok() && !complete(*shared)) return generic_failure();
    return prepared;
  });
  // The caller's window label decides which study exit may stop.
  dispatcher.add(kExit, [shared](const Json&, const std::string& label) -> Result<PreparedCommand, std::string> {
    if (!complete(*shared)) return generic_failure();
    return prepare_exit(*shared, label);
  });
}

}  // namespace yarno::app
