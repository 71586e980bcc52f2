/*
 * Covers how control_script builds the Lua control script for a session. lua_quoted turns a path
 * into a Lua string or refuses it, and auto_pause_boundaries turns cues into auto-pause intervals.
 * build_session_control_script writes the cue tables and enforces a size limit, and
 * fill_script_placeholders substitutes the three file paths only on their own lines.
 */
#include "integrations/mpv/control_script.hpp"

#include <gtest/gtest.h>

namespace yarno::integrations::mpv {
namespace {

// Backslashes and double quotes are escaped inside double quotes, so /da\"ta becomes "/da\\\"ta".
// Non-ASCII UTF-8, single quotes and ]] pass unchanged. Tab, newline, DEL, the C1 character U+0085
// (C2 85) and invalid UTF-8 are all refused with InvalidImport.
TEST(LuaQuotedTest, QuotesOrRefuses) {
  const struct {
    const char* path;
    const char* quoted;  // nullptr: refused
  } cases[] = {
      {"/data/yarno-auto-pause-1.state", "\"/data/yarno-auto-pause-1.state\""},
      {"/da\"ta/x", "\"/da\\\"ta/x\""},
      {"/da\\ta/x", "\"/da\\\\ta/x\""},
      {"/da\\\"ta", "\"/da\\\\\\\"ta\""},
      {"/データ/x", "\"/データ/x\""},
      {"/a'b]]c/x", "\"/a'b]]c/x\""},
      {"/line\nfeed", nullptr},
      {"/tab\there", nullptr},
      {"/del\x7f", nullptr},
      {"/c1\xc2\x85", nullptr},
      {"/bad\xff", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto quoted = lua_quoted(c.path);
    ASSERT_EQ(quoted.ok(), c.quoted != nullptr);
    if (c.quoted) EXPECT_EQ(*quoted, c.quoted);
    else EXPECT_EQ(quoted.error(), AppError::InvalidImport);
  }
}

// Intervals come out ordered by finish. Only cues that overlap and have the same text merge;
// touching is not enough. Two cues with the same end collapse to one interval with the earlier
// start even when their texts differ.
TEST(AutoPauseBoundariesTest, Intervals) {
  using I = AutoPauseInterval;
  const struct {
    const char* name;
    std::vector<SubtitleCue> cues;
    std::vector<I> intervals;
  } cases[] = {
      {"overlapping cues with the same text merge", {{"a", 1000, 3000}, {"a", 2500, 5000}}, {{1000, 5000}}},
      {"overlapping cues with different texts stay apart", {{"a", 1000, 3000}, {"b", 2500, 5000}},
       {{1000, 3000}, {2500, 5000}}},
      {"touching cues with the same text stay apart", {{"a", 1000, 2000}, {"a", 2000, 3000}},
       {{1000, 2000}, {2000, 3000}}},
      {"same end keeps the earlier start", {{"b", 1500, 4000}, {"a", 1000, 4000}}, {{1000, 4000}}},
      {"ordered by finish", {{"z", 5000, 6000}, {"a", 7000, 8000}, {"m", 1000, 2000}},
       {{1000, 2000}, {5000, 6000}, {7000, 8000}}},
      {"merge follows text order, not time order", {{"a", 3000, 4000}, {"b", 1000, 9000}, {"a", 1000, 3500}},
       {{1000, 4000}, {1000, 9000}}},
      {"no cues", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto intervals = auto_pause_boundaries(c.cues);
    ASSERT_TRUE(intervals.ok());
    EXPECT_EQ(*intervals, c.intervals);
  }
  // A single zero-length cue (3000 to 3000) makes the whole list fail.
  auto refused = auto_pause_boundaries({{"a", 1000, 2000}, {"b", 3000, 3000}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::InvalidImport);
}

// The two "a" cues overlap and merge, so cues holds 1000–2000 and 5000–7000. playback_cues keeps
// every input cue, with its 1-based input position as index, sorted by start. Each finish is the
// next cue's start, and the last finish is the fixed 3,600,000,000. The placeholders stay unfilled
// on their own lines.
TEST(SessionControlScriptTest, GeneratedTables) {
  std::vector<SubtitleCue> cues = {{"b", 5000, 7000}, {"a", 1000, 2000}, {"a", 1000, 1500}};
  auto script = build_session_control_script(cues, "/data/yarno-auto-pause-x.state");
  ASSERT_TRUE(script.ok());
  const std::string expected_head =
      "local state_path = \"/data/yarno-auto-pause-x.state\"\n"
      "local cues = {\n"
      "  { start = 1000, finish = 2000 },\n"
      "  { start = 5000, finish = 7000 },\n"
      "}\n"
      "local playback_cues = {\n"
      "  { start = 1000, finish = 5000, index = 3 },\n"
      "  { start = 1000, finish = 5000, index = 2 },\n"
      "  { start = 5000, finish = 3600000000, index = 1 },\n"
      "}\n"
      "local playback_path = __YARNO_PLAYBACK_STATE__\n"
      "local command_path = __YARNO_PLAYBACK_COMMAND__\n"
      "local subtitle_reload_path = __YARNO_SUBTITLE_RELOAD__\n";
  EXPECT_EQ(script->substr(0, expected_head.size()), expected_head);
  // 9223372036854775807 is the largest signed 64-bit value. The two patterns match command words
  // such as "seekplay:5000" and "speed:0.75".
  for (const char* literal : {"\"9223372036854775807\"", "value == \"1\"", "value == \"0\"",
                              "\"^seekplay:(%d+)$\"", "\"^speed:(%d%.%d%d)$\"", "\"sub-reload\""})
    EXPECT_NE(script->find(literal), std::string::npos) << literal;
}

TEST(SessionControlScriptTest, EmptyCueListAndRefusals) {
  auto empty = build_session_control_script({}, "/data/s");
  ASSERT_TRUE(empty.ok());
  // With no cues, both tables are still emitted, as empty braces.
  EXPECT_NE(empty->find("local cues = {\n}\nlocal playback_cues = {\n}\n"), std::string::npos);

  EXPECT_FALSE(build_session_control_script({{"a", 2000, 2000}}, "/data/s").ok());
  EXPECT_FALSE(build_session_control_script({{"a", 1000, 2000}}, "/da\nta/s").ok());

  // About 100 bytes per cue: 10,000 cues stay under the limit, far longer times do not.
  std::vector<SubtitleCue> cues;
  // Each cue lasts 500 ms and starts 1 s after the previous one.
  for (std::uint64_t i = 0; i < 10'000; ++i) cues.push_back({"line" + std::to_string(i), i * 1000, i * 1000 + 500});
  auto full = build_session_control_script(cues, "/data/s");
  ASSERT_TRUE(full.ok());
  EXPECT_LE(full->size(), kMaxControlScriptBytes);
  for (auto& cue : cues) {
    // Adding 10^15 ms makes every time a 16-digit number. That lengthens each cue's lines enough
    // to push the script past kMaxControlScriptBytes, which is refused with InvalidImport.
    cue.start_ms += 1'000'000'000'000'000;
    cue.end_ms += 1'000'000'000'000'000;
  }
  auto over = build_session_control_script(cues, "/data/s");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), AppError::InvalidImport);
}

TEST(SessionControlScriptTest, PlaceholdersFilledOnlyOnTheirOwnLines) {
  // A data folder whose name holds a placeholder must not change the script.
  auto script = build_session_control_script({{"a", 1000, 2000}}, "/x/__YARNO_PLAYBACK_COMMAND__/s.state");
  ASSERT_TRUE(script.ok());
  const std::string_view state = "\"/p.state\"", command = "\"/p.command\"", reload = "\"/r.command\"";
  auto filled = fill_script_placeholders(*script, state, command, reload);
  EXPECT_NE(filled.find("local state_path = \"/x/__YARNO_PLAYBACK_COMMAND__/s.state\"\n"), std::string::npos);
  EXPECT_NE(filled.find("\nlocal playback_path = \"/p.state\"\n"), std::string::npos);
  EXPECT_NE(filled.find("\nlocal command_path = \"/p.command\"\n"), std::string::npos);
  EXPECT_NE(filled.find("\nlocal subtitle_reload_path = \"/r.command\"\n"), std::string::npos);
  EXPECT_EQ(filled.find("__YARNO_PLAYBACK_STATE__"), std::string::npos);
  EXPECT_EQ(filled.find("__YARNO_SUBTITLE_RELOAD__"), std::string::npos);
  // The size check shows that each placeholder was replaced exactly once by its value.
  EXPECT_EQ(filled.size(), script->size() + state.size() + command.size() + reload.size() -
                               kPlaybackStatePlaceholder.size() - kPlaybackCommandPlaceholder.size() -
                               kSubtitleReloadPlaceholder.size());
  // A value that looks like a placeholder is not substituted again.
  auto twice = fill_script_placeholders(*script, "__YARNO_PLAYBACK_COMMAND__", "\"c\"", "\"r\"");
  // The state value is inserted verbatim, and the command placeholder text it carries is not
  // filled in a second pass.
  EXPECT_NE(twice.find("\nlocal playback_path = __YARNO_PLAYBACK_COMMAND__\n"), std::string::npos);
}

}  // namespace
}  // namespace yarno::integrations::mpv
