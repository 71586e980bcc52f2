#pragma once

namespace yarno::app {

// Starts the application and runs its event loop on the calling (main) thread until the
// main window closes; returns the process exit status.
int run();

}  // namespace yarno::app
