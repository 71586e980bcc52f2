#pragma once
// The playback watcher: follows one player session of a linked episode from its launch to its
// end, records the playback attempt with what was really watched, and when the episode was
// watched to the end records the completion (with its AniList progress intent while the
// connection is steady) and starts a progress pass.
//
// It runs on a thread of its own for the whole session, polling every 500 ms; it holds no lock
// between polls and never waits on the task runtime.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/anilist_progress/engine.hpp"
#include "app/anilist_progress/playback_coverage.hpp"
#include "core/uuid.hpp"
#include "domain/episode_ids.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app::anilist_progress {

inline constexpr std::chrono::milliseconds kPlaybackPollInterval{500};

// What the watcher reads of the player: the running session's status, none without a session.
using PlaybackStatusSource = std::function<std::optional<integrations::mpv::VideoPlaybackStatus>()>;

// The time seams of the loop: milliseconds since it started (monotonic), and the pause between
// polls. Empty members take the steady clock and a 500 ms sleep.
struct PlaybackWatcherTiming {
  std::function<std::uint64_t()> elapsed_ms;
  std::function<void()> pause;
};

// Blocking until the session ends: no status, another session's status, or a status whose
// player has exited. Opens the attempt first and returns at once when it cannot (the episodes
// are not linked, the store fails). Every failure after that is dropped; nothing is reported.
// The pass starts only when the handle can run one.
void record_anime_playback_until_finished(std::shared_ptr<database::Database> database,
                                          const PlaybackStatusSource& status, const Uuid& session_id,
                                          const domain::LocalEpisodeId& episode,
                                          const domain::AnimeEpisodeId& anime_episode,
                                          AnimeProgressSyncHandle handle, const PlaybackWatcherTiming& timing = {});
void record_anime_playback_until_finished(std::shared_ptr<database::Database> database,
                                          std::shared_ptr<integrations::mpv::MpvController> mpv,
                                          const Uuid& session_id, const domain::LocalEpisodeId& episode,
                                          const domain::AnimeEpisodeId& anime_episode,
                                          AnimeProgressSyncHandle handle);

// Starts the watcher of a session on a thread of its own and returns at once. Nothing happens
// without a database, a player, a clock or a connection generation in the handle.
void watch_anime_playback(std::shared_ptr<database::Database> database,
                          std::shared_ptr<integrations::mpv::MpvController> mpv, const Uuid& session_id,
                          domain::LocalEpisodeId episode, domain::AnimeEpisodeId anime_episode,
                          AnimeProgressSyncHandle handle);

}  // namespace yarno::app::anilist_progress
