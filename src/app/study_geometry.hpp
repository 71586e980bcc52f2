#pragma once
// Where the study layout puts the player and the companion window on one monitor: the player
// on the left of the monitor's work area, the companion on the right. Computed in the window
// system's logical units (GDK's monitor and work-area geometry); only the player's placement
// is converted to physical pixels, because mpv's --geometry counts those.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::integrations::mpv {
// Placements compare field by field.
inline bool operator==(const MpvPlacement& a, const MpvPlacement& b) {
  return a.screen == b.screen && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
}  // namespace yarno::integrations::mpv

namespace yarno::app {

struct StudyGeometry {
  std::int32_t companion_x = 0;  // global logical coordinates
  std::int32_t companion_y = 0;
  std::uint32_t companion_width = 0;  // inner size, logical
  std::uint32_t companion_height = 0;
  integrations::mpv::MpvPlacement player;  // relative to the monitor's origin, logical
  friend bool operator==(const StudyGeometry&, const StudyGeometry&) = default;
};

// The companion takes 30 % of the work width (360 to 480), a 12-unit gap follows the player,
// which starts at the monitor's top edge and is 72 units less high than the work area.
// Nothing for a work area below 1000 × 600 or one that starts left of its monitor.
std::optional<StudyGeometry> study_geometry(std::int32_t monitor_x, std::int32_t work_x, std::int32_t work_y,
                                            std::uint32_t work_width, std::uint32_t work_height, std::size_t screen);

// The player's placement in the monitor's physical pixels, for mpv.
integrations::mpv::MpvPlacement physical_placement(const integrations::mpv::MpvPlacement& logical, int scale);

// One monitor as the window system reports it, in logical units.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t work_x = 0;
  std::int32_t work_y = 0;
  std::int32_t work_width = 0;
  std::int32_t work_height = 0;
  int scale = 1;
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

// The layout on `chosen`, whose screen index is the first monitor of `monitors` with the same
// position and size; nothing when there is no chosen monitor, no list or no such monitor.
std::optional<StudyGeometry> layout_on_monitor(const std::optional<MonitorArea>& chosen,
                                               const std::optional<std::vector<MonitorArea>>& monitors);

}  // namespace yarno::app
