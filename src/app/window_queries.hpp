#pragma once
// Whether a window is on screen and has the keyboard focus, asked of the window system on
// its main thread. The AI commands send nothing for a window the user cannot see or is not
// using. Call from any thread but the main one; tests use a fake.

#include <mutex>
#include <string>

namespace yarno::app {

class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  // False for an unknown window, a hidden one, or one without the focus.
  virtual bool visible_and_focused(const std::string& label) = 0;
};

// Handed to the commands before the desktop exists; forwards to it once attached.
class WindowQueriesHub final : public WindowQueries {
 public:
  void attach(WindowQueries* target) {
    std::lock_guard lock(mutex_);
    target_ = target;
  }
  bool visible_and_focused(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return target_ != nullptr && target_->visible_and_focused(label);
  }

 private:
  std::mutex mutex_;
  WindowQueries* target_ = nullptr;  // guarded by mutex_
};

}  // namespace yarno::app
