#pragma once
// The immersion monitor: while the player has a session it polls it about once a second and
// records the time in which playback is playing as immersion study time, tied to the library
// episode being watched when the launcher stored which one that is. Both episode launchers
// call `set_active_immersion_context` and then `monitor_immersion` after a successful launch.
// Also whether the learner is immersed right now (an update restart waits while they are).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/immersion_context.hpp"
#include "app/study_slot.hpp"
#include "core/clock.hpp"
#include "core/sync.hpp"
#include "core/uuid.hpp"
#include "database/database.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app {

struct State;

// One poll of the player: the running session's id and whether playback is playing.
struct ImmersionPoll {
  std::string session_id;
  bool playing = false;
};

// What the monitor reads of the player. Blocking; the monitor's own thread calls it.
class ImmersionPlayer {
 public:
  virtual ~ImmersionPlayer() = default;
  // None once no player session runs (the loop then ends).
  virtual std::optional<ImmersionPoll> poll() = 0;
  // True while a player session exists and its process runs, paused or not.
  virtual bool is_playing() = 0;
};

std::shared_ptr<ImmersionPlayer> mpv_immersion_player(std::shared_ptr<integrations::mpv::MpvController> mpv);

// Replaces the context with (session, episode); a poisoned slot stores nothing.
void set_active_immersion_context(ImmersionContextSlot& slot, const Uuid& session_id, std::string episode_uid);
// The episode of the stored context when it belongs to `session_id`; else (or poisoned) none.
std::optional<std::string> active_immersion_episode_for_session(ImmersionContextSlot& slot,
                                                                std::string_view session_id);

struct ImmersionMonitorHandles {
  std::shared_ptr<ImmersionPlayer> player;
  std::shared_ptr<ImmersionContextSlot> context;
  std::shared_ptr<database::Database> database;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<const Clock> clock;
  // The pause after each poll: one second by default.
  std::function<void()> pause;
};

inline constexpr int kImmersionRecordEvery = 15;
inline constexpr std::uint32_t kImmersionMaxPlayingTicks = 43'200;

// The loop itself, blocking until no session runs or after 43,200 playing polls; clears the
// running flag as its last act. Failed records are dropped. `monitor_immersion` runs it.
void run_immersion_loop(const ImmersionMonitorHandles& handles);

// Starts the loop on a thread of its own unless one runs (then the running loop follows the
// new session itself). Returns at once.
void monitor_immersion(ImmersionMonitorHandles handles);
void monitor_immersion(const State& state);

// True while a study is reserved or active, else while the player has a session (paused
// counts); a poisoned study slot counts as active.
bool immersion_is_active(ImmersionPlayer& player, StudySlot& study);

}  // namespace yarno::app
