#pragma once
// One running app per data folder. Start-up sweeps the folder of the files an earlier run left
// (player session files, orphaned media), so a second instance on the same folder would
// delete the running one's files: the first instance holds an exclusive lock on
// "yarno.lock" in the folder for its whole life, and a later one stops before touching
// anything, after leaving a request ("yarno.raise") that the running one answers by bringing
// its window to the front. The folder itself is kept private to its owner.

#include <filesystem>
#include <memory>
#include <string_view>
#include <variant>

namespace yarno::app {

inline constexpr std::string_view kInstanceLockFile = "yarno.lock";
inline constexpr std::string_view kRaiseRequestFile = "yarno.raise";

class InstanceLock {
 public:
  struct Refusal {
    bool already_running = false;  // false: the lock file could not be opened or locked
  };

  // Takes the lock without waiting; another holder (in this process too) gives
  // `already_running`. The lock ends when the handle is dropped or the process ends (a killed
  // instance never leaves a stale lock behind); the player processes never inherit it.
  static std::variant<std::shared_ptr<InstanceLock>, Refusal> acquire(const std::filesystem::path& data_dir);

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// Leaves the raise request in the data folder for the running instance; false when it cannot
// be written.
bool request_raise(const std::filesystem::path& data_dir);

// Takes a raise request away; true when there was one.
bool take_raise_request(const std::filesystem::path& data_dir);

// Removes every group and other permission from an existing folder, so files written into it
// stay private. False when it is no folder or its permissions cannot be changed.
bool make_folder_private(const std::filesystem::path& folder);

}  // namespace yarno::app
