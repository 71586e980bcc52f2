/*
 * Records immersion study time while the player has a session. monitor_immersion checks the
 * handles, claims the running flag with a compare-exchange so only one loop runs, fills in a
 * default clock and a one-second pause, and starts run_immersion_loop on a detached thread. The
 * loop polls the player, records when playing starts and then every kImmersionRecordEvery polls,
 * and opens a new segment after a pause or a session change. Each record is tied to the episode in
 * the context slot when its session matches. immersion_is_active answers from the study slot
 * first, then from the player.
 */
#include "app/immersion_monitor.hpp"

#include <thread>

#include "app/state.hpp"
#include "database/study_time.hpp"

namespace yarno::app {

namespace {

class MpvImmersionPlayer final : public ImmersionPlayer {
 public:
  explicit MpvImmersionPlayer(std::shared_ptr<integrations::mpv::MpvController> mpv) : mpv_(std::move(mpv)) {}
  std::optional<ImmersionPoll> poll() override {
    auto status = mpv_->video_playback_status();
    if (!status) return std::nullopt;
    // The session id becomes text so it can be compared with the one stored in the context slot.
    return ImmersionPoll{status->session_id.to_string(), status->playing};
  }
  bool is_playing() override { return mpv_->is_playing(); }

 private:
  std::shared_ptr<integrations::mpv::MpvController> mpv_;
};

// One record at the current time; true when it was stored.
bool record(const ImmersionMonitorHandles& h, const std::string& session_id, bool start_new) {
  const UtcTime now = h.clock->now();
  // A session with a stored episode records time against that episode; any other session records
  // plain immersion time.
  if (auto episode = active_immersion_episode_for_session(*h.context, session_id)) {
    return database::record_anime_immersion_time(*h.database, *episode, now, start_new).ok();
  }
  return (start_new ? database::record_new_immersion_time_segment(*h.database, now)
                    : database::record_immersion_time(*h.database, now))
      .ok();
}

}  // namespace

std::shared_ptr<ImmersionPlayer> mpv_immersion_player(std::shared_ptr<integrations::mpv::MpvController> mpv) {
  return std::make_shared<MpvImmersionPlayer>(std::move(mpv));
}

void set_active_immersion_context(ImmersionContextSlot& slot, const Uuid& session_id, std::string episode_uid) {
  auto guard = slot.lock();
  if (!guard.ok()) return;
  **guard = ImmersionPlaybackContext{std::move(episode_uid), session_id.to_string()};
}

std::optional<std::string> active_immersion_episode_for_session(ImmersionContextSlot& slot,
                                                                std::string_view session_id) {
  auto guard = slot.lock();
  if (!guard.ok()) return std::nullopt;
  const auto& context = **guard;
  if (!context || context->session_id != session_id) return std::nullopt;
  return context->episode_id;
}

void run_immersion_loop(const ImmersionMonitorHandles& h) {
  struct ClearRunning {
    std::atomic<bool>& running;
    // Clears the flag on every way out of the loop, early returns included, so a later call can
    // start a new loop.
    ~ClearRunning() { running.store(false); }
  } clear{*h.running};

  auto first = h.player->poll();
  if (!first) return;
  std::string previous = first->session_id;
  bool start_new = true;
  bool seen_playing = false;
  std::uint32_t playing_ticks = 0;
  if (first->playing) {
    // If the first record fails, start_new stays true and the next record again tries to open a
    // new segment.
    start_new = !record(h, previous, true);
    playing_ticks = 1;
    seen_playing = true;
  }
  h.pause();
  // Starts at 1 because the first poll already counted.
  int since_record = 1;
  // Only playing polls count toward the bound; at one second each, 43,200 of them are twelve hours
  // of playing, while paused polls can go on without limit.
  while (playing_ticks < kImmersionMaxPlayingTicks) {
    auto polled = h.player->poll();
    if (!polled) return;
    // A different session always opens a new segment at the next record.
    if (polled->session_id != previous) start_new = true;
    if (polled->playing) {
      // Skips recording while a segment runs and the interval has not passed: after a record
      // since_record is 0, becomes 1 at the end of the poll, and polls see 1 to 14 and skip, so
      // the poll seeing 15 records, one record per 15 polls.
      if (!start_new && seen_playing && since_record < kImmersionRecordEvery) {
        h.pause();
      } else {
        const bool stored = record(h, polled->session_id, start_new);
        h.pause();
        // start_new is cleared only when the record was stored, so a failed new-segment record is
        // retried at the next playing poll.
        start_new = start_new && !stored;
        since_record = 0;
      }
      ++playing_ticks;
      seen_playing = true;
    } else {
      h.pause();
      // The first record after a pause opens a new segment.
      if (seen_playing) start_new = true;
    }
    ++since_record;
    previous = polled->session_id;
  }
}

void monitor_immersion(ImmersionMonitorHandles handles) {
  if (!handles.player || !handles.context || !handles.database || !handles.running) return;
  bool expected = false;
  // Another loop already running follows a new session by its id change, so this call just
  // returns.
  if (!handles.running->compare_exchange_strong(expected, true)) return;
  // A no-op deleter: the shared pointer must not delete the system clock's single instance.
  if (!handles.clock) handles.clock = std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
  if (!handles.pause) handles.pause = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  // A thread of its own: the loop may last twelve hours, longer than any pool worker should
  // be held. It owns shared handles only, so it may outlive the caller.
  auto running = handles.running;
  try {
    // Constructing a thread may throw; resetting the flag then lets a later call try again.
    std::thread([handles = std::move(handles)] { run_immersion_loop(handles); }).detach();
  } catch (...) {
    running->store(false);
  }
}

void monitor_immersion(const State& state) {
  // Without a player nothing is monitored.
  if (!state.mpv) return;
  ImmersionMonitorHandles handles;
  handles.player = mpv_immersion_player(state.mpv);
  handles.context = state.immersion_context;
  handles.database = state.database;
  handles.running = state.immersion_monitor_running;
  monitor_immersion(std::move(handles));
}

bool immersion_is_active(ImmersionPlayer& player, StudySlot& study) {
  {
    auto guard = study.lock();
    // A poisoned study slot, or any reserved or active study, counts as active without asking the
    // player.
    if (!guard.ok()) return true;
    if ((**guard).has_value()) return true;
  }
  return player.is_playing();
}

}  // namespace yarno::app
