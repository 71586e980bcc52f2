/*
 * Hands an update restart from the main loop to main. MainLoopRestarter stores the program in a
 * file-scope slot under a mutex and then calls the quit callback; once the loop has ended,
 * relaunch_if_requested takes the slot and execs that program with the original arguments. The
 * slot holds one request, so a later restart overwrites an earlier one.
 */
#include "updater/relaunch.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace yarno::updater {

namespace {

std::mutex request_lock;
std::optional<std::filesystem::path> requested;  // under request_lock

class MainLoopRestarter final : public Restarter {
 public:
  explicit MainLoopRestarter(std::function<void()> quit) : quit_(std::move(quit)) {}
  void restart(const std::filesystem::path& program) override {
    {
      std::lock_guard lock(request_lock);
      requested = program;
    }
    // The lock is already released here, so quit never runs while holding it.
    if (quit_) quit_();
  }

 private:
  std::function<void()> quit_;
};

}  // namespace

std::shared_ptr<Restarter> make_main_loop_restarter(std::function<void()> quit) {
  return std::make_shared<MainLoopRestarter>(std::move(quit));
}

std::optional<std::filesystem::path> take_relaunch_request() {
  std::lock_guard lock(request_lock);
  auto taken = std::move(requested);
  // A moved-from optional stays engaged, so the slot is reset explicitly.
  requested.reset();
  return taken;
}

int relaunch_if_requested(char** argv, int status) {
  auto program = take_relaunch_request();
  if (!program) return status;
  std::string path = program->string();
  std::vector<char*> args;
  args.push_back(path.data());
  // With no argv, or an empty one, only the program path is passed.
  if (argv != nullptr && argv[0] != nullptr)
    for (char** arg = argv + 1; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  // execv returns only on failure; the loop's status is then answered unchanged.
  std::perror("yarno: the updated application could not be started");
  return status;
}

}  // namespace yarno::updater
