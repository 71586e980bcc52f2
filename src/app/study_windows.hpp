#pragma once
// What the study layout needs of the window system: the main window's monitor, the list of
// monitors, opening a companion window and asking a window to close. The desktop implements it
// on the main thread; tests use a fake. Every call may come from any thread and returns without
// waiting for a user.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/study_geometry.hpp"
#include "core/result.hpp"

namespace yarno::app {

// "Yarno Study", at the geometry's place and size, or 400 × 680 where the window system puts it.
inline constexpr std::string_view kCompanionTitle = "Yarno Study";
inline constexpr int kCompanionDefaultWidth = 400;
inline constexpr int kCompanionDefaultHeight = 680;
inline constexpr int kCompanionMinWidth = 320;
inline constexpr int kCompanionMinHeight = 420;

// "index.html?window=study-companion&autoPause=1" (or 0).
std::string companion_page(bool auto_pause);

class StudyWindows {
 public:
  virtual ~StudyWindows() = default;
  // The main window's monitor, else the primary one; nothing when neither is known. Fails
  // only when the main window's monitor cannot be read at all.
  virtual Result<std::optional<MonitorArea>> current_monitor() = 0;
  // Every monitor in the window system's order; nothing when the list cannot be read.
  virtual std::optional<std::vector<MonitorArea>> monitors() = 0;
  // Opens the companion window `label`; "mpv could not play the selected episode" when it
  // cannot be built.
  virtual Status open_companion(const std::string& label, const std::optional<StudyGeometry>& geometry,
                                bool auto_pause) = 0;
  // Asks the window to close, as the user closing it would; an unknown label is ignored.
  virtual void close_window(const std::string& label) = 0;
};

}  // namespace yarno::app

namespace yarno::app {

// Handed to the commands before the desktop exists; forwards to it once attached. Before
// that there is no monitor and no companion window can be built.
class StudyWindowsHub final : public StudyWindows {
 public:
  void attach(StudyWindows* target);
  Result<std::optional<MonitorArea>> current_monitor() override;
  std::optional<std::vector<MonitorArea>> monitors() override;
  Status open_companion(const std::string& label, const std::optional<StudyGeometry>& geometry,
                        bool auto_pause) override;
  void close_window(const std::string& label) override;

 private:
  std::mutex mutex_;
  StudyWindows* target_ = nullptr;  // guarded by mutex_
};

}  // namespace yarno::app
