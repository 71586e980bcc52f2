#pragma once
// One running app per data folder. Start-up sweeps the folder of the files an earlier run left
// (player session files, orphaned media), so a second instance on the same folder would
// delete the running one's files: the first instance holds an exclusive lock on
// "yarno.lock" in the folder for its whole life, and a later one stops before touching
// anything. The folder itself is kept private to its owner.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace yarno::app {

inline constexpr std::string_view kInstanceLockFile = "yarno.lock";

class InstanceLock {
 public:
  struct Refusal {
    bool already_running = false;  // false: the lock file could not be opened or locked
    std::optional<pid_t> holder;   // the process id the holder wrote into the file, when readable
  };

  // Takes the lock without waiting. Another process holding it gives `already_running` and,
  // when known, its id. The lock ends when the handle is dropped or the process ends (a
  // killed instance never leaves a stale lock behind).
  static std::variant<std::shared_ptr<InstanceLock>, Refusal> acquire(const std::filesystem::path& data_dir);

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// Asks the instance `holder` to bring its main window to the front (SIGUSR1, which the running
// app handles on its main loop). Only a process running this same program is asked; false
// when none was.
bool ask_instance_to_raise(pid_t holder);

// Removes every group and other permission from an existing folder, so files written into it
// stay private. False when it is no folder or its permissions cannot be changed.
bool make_folder_private(const std::filesystem::path& folder);

}  // namespace yarno::app
