/*
 * Builds the companion page address and implements the hub that forwards window calls to an
 * attached StudyWindows. Each call holds the mutex, so attach cannot swap the target in the middle
 * of a call.
 */
#include "app/study_windows.hpp"

namespace yarno::app {

std::string companion_page(bool auto_pause) {
  return std::string("index.html?window=study-companion&autoPause=") + (auto_pause ? "1" : "0");
}

void StudyWindowsHub::attach(StudyWindows* target) {
  std::lock_guard lock(mutex_);
  // attach(nullptr) detaches again. The pointer is not owned, so the target must outlive its
  // attachment.
  target_ = target;
}

Result<std::optional<MonitorArea>> StudyWindowsHub::current_monitor() {
  std::lock_guard lock(mutex_);
  // With no target yet, the answer is a successful empty value, not a failure.
  if (target_ == nullptr) return std::optional<MonitorArea>{};
  return target_->current_monitor();
}

std::optional<std::vector<MonitorArea>> StudyWindowsHub::monitors() {
  std::lock_guard lock(mutex_);
  if (target_ == nullptr) return std::nullopt;
  return target_->monitors();
}

Status StudyWindowsHub::open_companion(const std::string& label, const std::optional<StudyGeometry>& geometry,
                                       bool auto_pause) {
  std::lock_guard lock(mutex_);
  // Before attach the companion cannot be built, so the call reports the error a failed build
  // gives.
  if (target_ == nullptr) return AppError::MpvPlaybackFailed;
  return target_->open_companion(label, geometry, auto_pause);
}

void StudyWindowsHub::close_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (target_ != nullptr) target_->close_window(label);
}

}  // namespace yarno::app
