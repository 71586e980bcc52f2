#pragma once
// Events from the back end to every window's page.

#include <mutex>
#include <string_view>

#include "core/json.hpp"

namespace yarno::app {

inline constexpr std::string_view kAutoPauseChangedEvent = "auto-pause-changed";
inline constexpr std::string_view kStudyTimeSyncedEvent = "study-time-synced";
inline constexpr std::string_view kTranslationModelInstalledEvent = "local-translation-model-installed";

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// Handed to commands and tasks before the windows exist; forwards to the desktop once it is
// attached and drops events before that (no page could hear them yet).
class EventHub final : public EventSink {
 public:
  void attach(EventSink* target) {
    std::lock_guard lock(mutex_);
    target_ = target;
  }
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    if (target_ != nullptr) target_->emit(event, payload);
  }

 private:
  std::mutex mutex_;
  EventSink* target_ = nullptr;
};

}  // namespace yarno::app
