#pragma once
// The entry points of the immersion monitor that the player launches call: which session and
// episode are being watched, and the start of the monitor that records the watching time.
// The monitor itself belongs to the study-time service; until it is part of this build the
// start does nothing.

#include <optional>
#include <string>

#include "app/seams/services.hpp"
#include "core/sync.hpp"

namespace yarno::app {
struct State;
}

namespace yarno::app::seams {

using ImmersionContextSlot = Poisonable<std::optional<ImmersionPlaybackContext>>;

// Replaces the slot's content with (session, episode); a poisoned slot changes nothing.
void set_active_immersion_context(ImmersionContextSlot& slot, std::string session_id, std::string episode_id);

// Starts the one immersion monitor unless it already runs; returns at once.
void monitor_immersion(State& state);

}  // namespace yarno::app::seams
