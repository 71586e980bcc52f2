#pragma once
// Which library episode the running player session belongs to, stored by the launchers so that
// the immersion monitor can tie recorded study time to it.

#include <optional>
#include <string>

#include "core/sync.hpp"

namespace yarno::app {

struct ImmersionPlaybackContext {
  std::string episode_id;
  std::string session_id;
};

using ImmersionContextSlot = Poisonable<std::optional<ImmersionPlaybackContext>>;

}  // namespace yarno::app
