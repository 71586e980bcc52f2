#pragma once
// The four commands that read and save the display preferences.

#include <memory>

#include "app/bridge.hpp"
#include "app/preferences.hpp"
#include "core/clock.hpp"

namespace yarno::app {

void add_preference_commands(Dispatcher& dispatcher, std::shared_ptr<PreferenceStore> store,
                             std::shared_ptr<const Clock> clock);

}  // namespace yarno::app
