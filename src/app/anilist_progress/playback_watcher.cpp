/*
 * Records one player session as a playback attempt. The attempt row is opened first, then the
 * session is polled until it exits or a different session replaces it. The observation then closes
 * the attempt with its duration, covered time and reason. A finished attempt records an episode
 * completion, which may queue AniList progress and start a sync pass. watch_anime_playback runs
 * all of this on a detached thread, and the status source and timing parameters let the loop run
 * without a real player or clock.
 */
#include "app/anilist_progress/playback_watcher.hpp"

#include <thread>

#include "app/anilist_progress/row_operations.hpp"
#include "database/playback_history.hpp"

namespace yarno::app::anilist_progress {

namespace {

// If no elapsed clock is given, it counts steady-clock milliseconds from this call. If no pause is
// given, it sleeps for kPlaybackPollInterval.
PlaybackWatcherTiming with_defaults(PlaybackWatcherTiming timing) {
  if (!timing.elapsed_ms) {
    const auto start = std::chrono::steady_clock::now();
    timing.elapsed_ms = [start]() -> std::uint64_t {
      const auto since = std::chrono::steady_clock::now() - start;
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
  }
  if (!timing.pause) timing.pause = [] { std::this_thread::sleep_for(kPlaybackPollInterval); };
  return timing;
}

// This is true only when every shared pointer and the sleeper are set.
bool can_start_pass(const AnimeProgressSyncHandle& h) {
  return h.database && h.anilist_credentials && h.anilist && h.anilist_sync_running && h.anilist_sync_rerun &&
         h.anilist_sync_schedule && h.anilist_connection_generation && h.anilist_sync_lock && h.clock && h.sleep;
}

// Polls until the session is gone; answers what it saw.
PlaybackObservation follow_session(const PlaybackStatusSource& status, const Uuid& session_id,
                                   const PlaybackWatcherTiming& timing) {
  PlaybackObservation observation;
  for (;;) {
    auto sample = status();
    // When there is no sample, or the sample belongs to another session, polling stops without
    // observing that sample.
    if (!sample || sample->session_id != session_id) break;
    observation.observe(*sample, timing.elapsed_ms());
    // The status of an exited player still counts, and is the last.
    if (!sample->player_running) break;
    timing.pause();
  }
  return observation;
}

// The completion of a finished attempt, with the progress intent unless a disconnect runs.
void record_completion(database::Database& database, const database::AnimePlaybackAttemptRecord& attempt,
                       std::string_view reason, AnimeProgressSyncHandle handle) {
  const UtcTime now = handle.clock->now();
  const auto& generation = handle.anilist_connection_generation;
  const std::uint64_t start = generation->load();
  // With an odd generation, the completion is stored without any progress intent.
  if (start % 2 == 1) {
    (void)database::record_anime_episode_completion(database, attempt.anime_episode_uid, attempt.uid, reason, now);
    return;
  }
  auto outcome = database::record_anime_episode_completion_with_progress_guard(
      database, attempt.anime_episode_uid, attempt.uid, reason, kProvider, now,
      [&generation, start] { return generation->load() == start; });
  // A pass starts only when a progress row was really queued and the handle is complete.
  if (outcome.ok() && outcome->queued && can_start_pass(handle)) spawn_anilist_progress_sync_handle(std::move(handle));
}

}  // namespace

void record_anime_playback_until_finished(std::shared_ptr<database::Database> database,
                                          const PlaybackStatusSource& status, const Uuid& session_id,
                                          const domain::LocalEpisodeId& episode,
                                          const domain::AnimeEpisodeId& anime_episode,
                                          AnimeProgressSyncHandle handle, const PlaybackWatcherTiming& timing) {
  // If any of these is missing, nothing is recorded and no attempt is opened.
  if (!database || !status || !handle.clock || !handle.anilist_connection_generation) return;
  auto attempt =
      database::start_anime_playback_attempt(*database, anime_episode.value, episode.value, handle.clock->now());
  // If the attempt row cannot be opened, the session is not followed at all.
  if (!attempt.ok()) return;
  // This blocks the calling thread for the whole session, which may last hours.
  const PlaybackEnd end = follow_session(status, session_id, with_defaults(timing)).end();
  auto closed = database::finish_anime_playback_attempt(*database, attempt->uid, handle.clock->now(), end.duration_ms,
                                                        end.covered_ms, end.reason);
  // Stopped attempts are closed, but they record no completion.
  if (!closed.ok() || !end.finished()) return;
  record_completion(*database, *closed, end.reason, std::move(handle));
}

void record_anime_playback_until_finished(std::shared_ptr<database::Database> database,
                                          std::shared_ptr<integrations::mpv::MpvController> mpv,
                                          const Uuid& session_id, const domain::LocalEpisodeId& episode,
                                          const domain::AnimeEpisodeId& anime_episode,
                                          AnimeProgressSyncHandle handle) {
  if (!mpv) return;
  // The controller becomes the status source, and the default timing applies.
  PlaybackStatusSource status = [mpv] { return mpv->video_playback_status(); };
  record_anime_playback_until_finished(std::move(database), status, session_id, episode, anime_episode,
                                       std::move(handle));
}

void watch_anime_playback(std::shared_ptr<database::Database> database,
                          std::shared_ptr<integrations::mpv::MpvController> mpv, const Uuid& session_id,
                          domain::LocalEpisodeId episode, domain::AnimeEpisodeId anime_episode,
                          AnimeProgressSyncHandle handle) {
  if (!database || !mpv || !handle.clock || !handle.anilist_connection_generation) return;
  // A thread of its own: the session may last hours, longer than a pool worker should be held.
  // It owns shared handles only, so it may outlive the caller.
  try {
    // Everything is captured by value, and mutable lets the lambda move it on into the call.
    std::thread([database = std::move(database), mpv = std::move(mpv), session_id, episode = std::move(episode),
                 anime_episode = std::move(anime_episode), handle = std::move(handle)]() mutable {
      record_anime_playback_until_finished(std::move(database), std::move(mpv), session_id, episode, anime_episode,
                                           std::move(handle));
    }).detach();
  } catch (...) {
    // No thread: this session goes unrecorded.
  }
}

}  // namespace yarno::app::anilist_progress
