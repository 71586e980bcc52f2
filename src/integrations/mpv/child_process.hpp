#pragma once
// A child process started from an argument vector (never through a shell), with all three
// standard streams on the null device. The owner polls it without blocking, kills it and
// reaps it; a child still unreaped when its handle goes is killed and reaped then.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace yarno::integrations::mpv {

class ChildProcess {
 public:
  enum class Poll { Running, Exited, Failed };

  // Starts `program` (an absolute path, not searched) with `args` after the program name.
  // With `die_with_parent` the kernel kills the child when the thread that started it ends,
  // so start such children from a thread that lives as long as the application.
  // Nothing when the program cannot be started.
  static std::optional<ChildProcess> spawn(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           bool die_with_parent);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Asks without waiting whether the child has ended; an ended child is reaped.
  Poll poll();
  // Polls every `interval` until the child ends or `limit` passes: true when it ended.
  bool wait_for(std::chrono::milliseconds limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10));
  // True when the child was reaped after exiting normally with status 0.
  bool succeeded() const;

  // SIGKILL, then waits for the child to be reaped; errors are ignored.
  void kill_and_reap();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace yarno::integrations::mpv
