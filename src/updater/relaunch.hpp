#pragma once
// Relaunching into an installed update. `restart_for_update` asks a `Restarter`; the real one
// records the new program and quits the main loop. After shutdown, `main` replaces the
// process with that program, passing the same arguments.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace yarno::updater {

class Restarter {
 public:
  virtual ~Restarter() = default;
  // Ends the application and starts `program` in its place. Called on the UI thread.
  virtual void restart(const std::filesystem::path& program) = 0;
};

// Records the program for `relaunch_if_requested` and calls `quit` (which ends the main loop).
std::shared_ptr<Restarter> make_main_loop_restarter(std::function<void()> quit);

// The program a restart recorded, if any (cleared when taken).
std::optional<std::filesystem::path> take_relaunch_request();

// After the main loop ended: execs the recorded program with `argv` (argv[0] replaced) when
// a restart was requested; otherwise, or when the exec fails, answers `status`.
int relaunch_if_requested(char** argv, int status);

}  // namespace yarno::updater
