/*
 * Computes the study layout from one monitor's work area and scales the player's rectangle to
 * physical pixels; layout_on_monitor finds the chosen monitor's index in the list and passes its
 * work area to study_geometry. study_geometry answers nothing rather than a squeezed layout when
 * the area is too small or a coordinate would leave int32.
 */
#include "app/study_geometry.hpp"

#include <algorithm>
#include <limits>

namespace yarno::app {

namespace {

constexpr std::uint32_t kMinWorkWidth = 1000;
constexpr std::uint32_t kMinWorkHeight = 600;
constexpr std::uint32_t kMinCompanionWidth = 360;
constexpr std::uint32_t kMaxCompanionWidth = 480;
constexpr std::uint32_t kGap = 12;
constexpr std::uint32_t kMinPlayerWidth = 600;
constexpr std::uint32_t kPlayerHeightInset = 72;

}  // namespace

std::optional<StudyGeometry> study_geometry(std::int32_t monitor_x, std::int32_t work_x, std::int32_t work_y,
                                            std::uint32_t work_width, std::uint32_t work_height, std::size_t screen) {
  if (work_width < kMinWorkWidth || work_height < kMinWorkHeight) return std::nullopt;
  // Computed in 64 bits so the 30 % product cannot overflow; 1920 gives 576, clamped to 480,
  // leaving 1920 - 480 - 12 = 1428 for the player, while 1000 gives 300, raised to 360.
  std::uint32_t companion_width =
      std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::uint64_t{work_width} * 30 / 100), kMinCompanionWidth,
                                kMaxCompanionWidth);
  // Cannot underflow: the work width is at least 1000 and companion plus gap is at most 492.
  std::uint32_t player_width = work_width - companion_width - kGap;
  if (player_width < kMinPlayerWidth) return std::nullopt;
  // The player's x is relative to the monitor, so a work area starting left of the monitor's
  // origin is rejected.
  std::int64_t player_x = std::int64_t{work_x} - monitor_x;
  if (player_x < 0 || player_x > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  std::int64_t companion_x = std::int64_t{work_x} + player_width + kGap;
  if (companion_x > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  StudyGeometry geometry;
  geometry.companion_x = static_cast<std::int32_t>(companion_x);
  geometry.companion_y = work_y;
  geometry.companion_width = companion_width;
  geometry.companion_height = work_height;
  // Player y is 0, the monitor's top; the height cannot underflow because the work height is at
  // least 600.
  geometry.player = {screen, static_cast<std::int32_t>(player_x), 0, player_width, work_height - kPlayerHeightInset};
  return geometry;
}

integrations::mpv::MpvPlacement physical_placement(const integrations::mpv::MpvPlacement& logical, int scale) {
  // A scale below 1 counts as 1; every product is clamped to the int32 range, so widths and
  // heights also never exceed the int32 maximum.
  const std::int64_t factor = std::max(1, scale);
  auto scaled = [&](std::int64_t value) {
    return std::clamp<std::int64_t>(value * factor, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
  };
  integrations::mpv::MpvPlacement out = logical;
  out.x = static_cast<std::int32_t>(scaled(logical.x));
  out.y = static_cast<std::int32_t>(scaled(logical.y));
  out.width = static_cast<std::uint32_t>(std::min<std::int64_t>(scaled(logical.width), UINT32_MAX));
  out.height = static_cast<std::uint32_t>(std::min<std::int64_t>(scaled(logical.height), UINT32_MAX));
  return out;
}

std::optional<StudyGeometry> layout_on_monitor(const std::optional<MonitorArea>& chosen,
                                               const std::optional<std::vector<MonitorArea>>& monitors) {
  if (!chosen || !monitors) return std::nullopt;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const MonitorArea& m = (*monitors)[i];
    // Matched on position and size only; work area and scale are not compared, and the index
    // becomes the placement's screen.
    if (m.x != chosen->x || m.y != chosen->y || m.width != chosen->width || m.height != chosen->height) continue;
    // Negative work sizes would wrap in the unsigned casts below, so they end the search with
    // nothing.
    if (chosen->work_width < 0 || chosen->work_height < 0) return std::nullopt;
    return study_geometry(chosen->x, chosen->work_x, chosen->work_y, static_cast<std::uint32_t>(chosen->work_width),
                          static_cast<std::uint32_t>(chosen->work_height), i);
  }
  return std::nullopt;
}

}  // namespace yarno::app
