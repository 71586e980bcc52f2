#pragma once
// The settings page's two FSRS commands over the shared database's settings row.

#include <memory>

#include "app/bridge.hpp"
#include "app/state.hpp"
#include "core/clock.hpp"

namespace yarno::app {

// `get_fsrs_settings` and `save_fsrs_settings`: the `parameters` argument is read by the
// bridge (its reading message becomes the argument error), the store call runs on the
// blocking pool, and every failure answers the public error text.
void add_fsrs_commands(Dispatcher& dispatcher, std::shared_ptr<State> state, std::shared_ptr<const Clock> clock);

}  // namespace yarno::app
