/*
 * Writes the watched session and episode into the shared immersion slot under its lock, skipping a
 * poisoned slot; the monitor start has an empty body.
 */
#include "app/seams/immersion.hpp"

#include "app/state.hpp"

namespace yarno::app::seams {

void set_active_immersion_context(ImmersionContextSlot& slot, std::string session_id, std::string episode_id) {
  auto guard = slot.lock();
  if (!guard.ok()) return;
  **guard = ImmersionPlaybackContext{std::move(episode_id), std::move(session_id)};
}

void monitor_immersion(State&) {}

}  // namespace yarno::app::seams
