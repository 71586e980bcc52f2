/*
 * Checks the command table and the per-window gate over it. The table holds 102 distinct names
 * found only by exact, case-sensitive match. require_command_window admits the main window to
 * every command but translate_current_line_locally, and a companion window (the study-companion-
 * prefix plus a UUID in any common text form) to exactly sixteen. Any other label, and any unknown
 * name, is refused with kCommandUnavailable.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/command_table.hpp"
#include "app/window_roles.hpp"

namespace yarno::app {
namespace {

// A companion label: the prefix followed by a hyphenated lowercase UUID.
constexpr const char* kCompanion = "study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";

// The sixteen commands a companion may call; translate_current_line_locally is among them, and it
// is the one command the main window may not call.
const std::set<std::string> kCompanionCommands = {
    "get_reading_font",          "get_native_decks",
    "get_mpv_playback",          "set_mpv_speed",
    "set_auto_pause",            "set_mpv_paused",
    "seek_current_subtitle",     "get_subtitle_overlay_style",
    "save_subtitle_overlay_style", "analyze_current_subtitle_line",
    "create_subtitle_card",      "translate_current_line_with_ai",
    "translate_current_line_locally", "cancel_ai_explanation",
    "get_local_translation_status", "exit_study_layout",
};

// Reduces the gate's result to yes or no for the table-wide loops.
bool allowed(std::string_view label, std::string_view command) {
  return require_command_window(label, command).ok();
}

TEST(CommandTableTest, HoldsTheHundredAndTwoDistinctNames) {
  std::set<std::string_view> names;
  for (const CommandInfo& info : command_table()) names.insert(info.name);
  EXPECT_EQ(command_table().size(), 102u);
  EXPECT_EQ(names.size(), 102u);
  EXPECT_TRUE(names.contains("get_dashboard"));
  EXPECT_TRUE(names.contains("restart_for_update"));
}

// Near misses (an extra or missing letter, a capital, a dropped underscore) and the empty name all
// find nothing.
TEST(CommandTableTest, LookupIsExactAndCaseSensitive) {
  for (const char* near_miss : {"get_reading_fonts", "Get_reading_font", "get_reading_fon", "get_readingfont", ""}) {
    EXPECT_EQ(find_command(near_miss), nullptr) << near_miss;
  }
  ASSERT_NE(find_command("get_reading_font"), nullptr);
}

TEST(WindowRolesTest, MainWindowMayCallEveryCommandButTheCompanionOnlyOne) {
  for (const CommandInfo& info : command_table()) {
    EXPECT_EQ(allowed("main", info.name), info.name != "translate_current_line_locally") << info.name;
  }
}

TEST(WindowRolesTest, CompanionWindowMayCallExactlyTheSixteenCompanionCommands) {
  int count = 0;
  for (const CommandInfo& info : command_table()) {
    bool expected = kCompanionCommands.contains(std::string(info.name));
    count += expected;
    EXPECT_EQ(allowed(kCompanion, info.name), expected) << info.name;
  }
  EXPECT_EQ(count, 16);
}

// Labels that differ only in case, a trailing space, a suffix, a missing hyphen or a UUID one
// digit off get neither role, for any command.
TEST(WindowRolesTest, LabelsOfNeitherRoleAreRefusedForEveryCommand) {
  const char* labels[] = {
      "Main",
      "MAIN",
      "main ",
      "mainx",
      "",
      "study-companion-",
      "study-companion-not-a-uuid",
      "study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8",    // one digit short
      "study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e0",  // one digit more
      "Study-Companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e",
      "study-companion0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e",
  };
  for (const char* label : labels) {
    for (const CommandInfo& info : command_table()) {
      auto result = require_command_window(label, info.name);
      ASSERT_FALSE(result.ok()) << label << " " << info.name;
      EXPECT_EQ(result.error(), kCommandUnavailable);
    }
  }
}

// Bare hex, uppercase and braced UUIDs are all accepted, and each gets the companion's allowances.
TEST(WindowRolesTest, CompanionLabelsAcceptEveryUuidTextForm) {
  for (const char* label : {"study-companion-0190a3c27b4e7cc18d2f3e4a5b6c7d8e",
                            "study-companion-0190A3C2-7B4E-7CC1-8D2F-3E4A5B6C7D8E",
                            "study-companion-{0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e}"}) {
    EXPECT_TRUE(is_companion_label(label)) << label;
    EXPECT_TRUE(allowed(label, "translate_current_line_locally")) << label;
    EXPECT_FALSE(allowed(label, "get_dashboard")) << label;
  }
}

TEST(WindowRolesTest, UnknownCommandIsRefusedFromAnyWindow) {
  EXPECT_FALSE(allowed("main", "get_dashboards"));
  EXPECT_FALSE(allowed(kCompanion, "get_reading_Font"));
}

}  // namespace
}  // namespace yarno::app
