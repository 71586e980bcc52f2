// The study layout's geometry on one monitor, in logical units, with the player's placement
// converted to physical pixels for mpv; the monitor choice by position and size.

#include <gtest/gtest.h>

#include "app/study_geometry.hpp"

namespace yarno::app {
namespace {

using integrations::mpv::MpvPlacement;

TEST(StudyGeometryTest, SplitsTheWorkAreaBetweenPlayerAndCompanion) {
  struct Case {
    const char* name;
    std::int32_t monitor_x, work_x, work_y;
    std::uint32_t width, height;
    std::optional<StudyGeometry> expected;
  } cases[] = {
      {"the smallest work area", 0, 0, 0, 1000, 600, StudyGeometry{640, 0, 360, 600, {3, 0, 0, 628, 528}}},
      {"full HD", 0, 0, 0, 1920, 1080, StudyGeometry{1440, 0, 480, 1080, {3, 0, 0, 1428, 1008}}},
      {"a top bar of 25", 0, 0, 25, 1440, 875, StudyGeometry{1008, 25, 432, 875, {3, 0, 0, 996, 803}}},
      {"1600 wide: the widest companion", 0, 0, 0, 1600, 900, StudyGeometry{1120, 0, 480, 900, {3, 0, 0, 1108, 828}}},
      {"a second monitor on the right with a dock on its left", 1920, 1984, 0, 1856, 1080,
       StudyGeometry{3360, 0, 480, 1080, {3, 64, 0, 1364, 1008}}},
      {"a monitor left of the origin", -1280, -1280, 0, 1280, 1024, StudyGeometry{-384, 0, 384, 1024, {3, 0, 0, 884, 952}}},
      {"999 wide", 0, 0, 0, 999, 1080, std::nullopt},
      {"599 high", 0, 0, 0, 1920, 599, std::nullopt},
      {"a work area left of its monitor", 100, 50, 0, 1920, 1080, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(study_geometry(c.monitor_x, c.work_x, c.work_y, c.width, c.height, 3), c.expected) << c.name;
  }
}

TEST(StudyGeometryTest, OnlyThePlayerPlacementIsScaledToPhysicalPixels) {
  // A 4K monitor at scale 2 reports 1920 × 1080 logical units.
  const std::vector<MonitorArea> monitors = {
      {0, 0, 1920, 1080, 0, 27, 1920, 1053, 2},
      {1920, 0, 1280, 1024, 1920, 0, 1280, 1024, 1},
  };
  auto on_4k = layout_on_monitor(monitors[0], monitors);
  ASSERT_TRUE(on_4k.has_value());
  EXPECT_EQ(*on_4k, (StudyGeometry{1440, 27, 480, 1053, {0, 0, 0, 1428, 981}}));
  EXPECT_EQ(physical_placement(on_4k->player, 2), (MpvPlacement{0, 0, 0, 2856, 1962}));

  auto on_second = layout_on_monitor(monitors[1], monitors);
  ASSERT_TRUE(on_second.has_value());
  EXPECT_EQ(on_second->player.screen, 1u);
  EXPECT_EQ(on_second->companion_x, 1920 + 884 + 12);
  EXPECT_EQ(physical_placement(MpvPlacement{1, -100, 0, 1280, 720}, 1), (MpvPlacement{1, -100, 0, 1280, 720}));

  // No monitor, no list or a monitor not in the list: no geometry.
  MonitorArea elsewhere = monitors[1];
  elsewhere.width = 1024;
  EXPECT_FALSE(layout_on_monitor(std::nullopt, monitors).has_value());
  EXPECT_FALSE(layout_on_monitor(monitors[0], std::nullopt).has_value());
  EXPECT_FALSE(layout_on_monitor(elsewhere, monitors).has_value());
}

}  // namespace
}  // namespace yarno::app
