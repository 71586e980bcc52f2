#include "integrations/mpv/playback_state.hpp"

#include <gtest/gtest.h>

#include "integrations/mpv/cue_text_check.hpp"
#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

const Uuid kSession = *Uuid::parse("0190a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b");

std::vector<SubtitleCue> ten_cues() {
  std::vector<SubtitleCue> cues;
  for (std::uint64_t i = 0; i < 10; ++i) cues.push_back({"cue " + std::to_string(i), i * 1000, i * 1000 + 500});
  return cues;
}

TEST(ParsePlaybackStateTest, FullState) {
  auto state = parse_playback_state("0\n3\n1\n2\n61234\n1440000\n0\n0\n7", kSession, ten_cues());
  EXPECT_FALSE(state.paused);
  EXPECT_TRUE(state.playing);
  EXPECT_EQ(state.cue_text, "cue 2");
  EXPECT_EQ(state.cue_token, kSession.to_string() + ":2");
  EXPECT_EQ(state.audio_track, "2");
  EXPECT_EQ(state.position_ms, 61234u);
  EXPECT_EQ(state.duration_ms, 1440000u);
  EXPECT_FALSE(state.seeking);
  EXPECT_FALSE(state.ended);
  EXPECT_EQ(state.seek_generation, 7u);
}

TEST(ParsePlaybackStateTest, LineRules) {
  const struct {
    const char* name;
    const char* text;
    bool paused, playing;
    std::optional<std::string> cue_text;
    std::optional<std::string> audio_track;
    std::optional<std::uint64_t> position;
    bool seeking, ended;
    std::uint64_t seek_generation;
  } cases[] = {
      {"paused wins over playing", "1\n0\n1", true, false, {}, {}, {}, false, false, 0},
      {"empty first line", "\n0\n1", false, false, {}, {}, {}, false, false, 0},
      {"two-byte first line", "00\n0\n1", false, false, {}, {}, {}, false, false, 0},
      {"cue 0 is none", "0\n0\n1", false, true, {}, {}, {}, false, false, 0},
      {"cue above the count is none", "0\n11\n0", false, false, {}, {}, {}, false, false, 0},
      {"last cue", "0\n10\n0", false, false, "cue 9", {}, {}, false, false, 0},
      {"plus sign on the cue", "0\n+1\n0", false, false, "cue 0", {}, {}, false, false, 0},
      {"leading zeros on the track", "0\n0\n0\n0002", false, false, {}, "2", {}, false, false, 0},
      {"lone zero track", "0\n0\n0\n0", false, false, {}, {}, {}, false, false, 0},
      {"signed track", "0\n0\n0\n+2", false, false, {}, {}, {}, false, false, 0},
      {"largest track", "0\n0\n0\n9223372036854775807", false, false, {}, "9223372036854775807", {}, false, false, 0},
      {"track over the bound", "0\n0\n0\n9223372036854775808", false, false, {}, {}, {}, false, false, 0},
      {"position above a day", "0\n0\n0\n0\n86400001", false, false, {}, {}, {}, false, false, 0},
      {"position zero", "0\n0\n0\n0\n0", false, false, {}, {}, {}, false, false, 0},
      {"position with plus", "0\n0\n0\n0\n+500", false, false, {}, {}, 500, false, false, 0},
      {"position with minus", "0\n0\n0\n0\n-500", false, false, {}, {}, {}, false, false, 0},
      {"CR LF lines", "0\r\n1\r\n1\r\n0\r\n500\r\n\r\n1\r\n1\r\n3", false, true, "cue 0", {}, 500, true, true, 3},
      {"seeking and ended need exactly 1", "0\n0\n1\n0\n\n\n11\ntrue\n", false, true, {}, {}, {}, false, false, 0},
      {"bad seek generation", "0\n0\n0\n0\n\n\n0\n0\nx", false, false, {}, {}, {}, false, false, 0},
      {"tenth line ignored", "0\n0\n0\n0\n\n\n0\n0\n5\n9", false, false, {}, {}, {}, false, false, 5},
      {"empty text", "", false, false, {}, {}, {}, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = parse_playback_state(c.text, kSession, ten_cues());
    EXPECT_EQ(state.paused, c.paused);
    EXPECT_EQ(state.playing, c.playing);
    EXPECT_EQ(state.cue_text, c.cue_text);
    EXPECT_EQ(state.cue_token.has_value(), c.cue_text.has_value());
    EXPECT_EQ(state.audio_track, c.audio_track);
    EXPECT_EQ(state.position_ms, c.position);
    EXPECT_EQ(state.seeking, c.seeking);
    EXPECT_EQ(state.ended, c.ended);
    EXPECT_EQ(state.seek_generation, c.seek_generation);
  }
}

TEST(CueTokenIndexTest, Tokens) {
  const std::string id = kSession.to_string();
  std::string upper = id;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    std::string token;
    std::optional<std::size_t> index;
  } cases[] = {
      {id + ":0", 0},
      {id + ":9", 9},
      {id + ":+3", 3},
      {upper + ":4", 4},
      {"{" + id + "}:5", 5},
      {id + ":10", {}},
      {id + ":", {}},
      {id + ":-1", {}},
      {id + ":1:2", {}},
      {id, {}},
      {"0190a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5c:1", {}},
      {"nonsense:1", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto index = cue_token_index(c.token, kSession, 10);
    ASSERT_EQ(index.ok(), c.index.has_value());
    if (c.index) EXPECT_EQ(*index, *c.index);
    else EXPECT_EQ(index.error(), AppError::InvalidImport);
  }
}

TEST(PlaybackStateFileTest, ReadsWithMinimumLinesOrGivesUp) {
  testing::ScratchDir dir;
  testing::write_bytes(dir / "full", "0\n1\n1");
  testing::write_bytes(dir / "short", "0\n1\n");
  testing::write_bytes(dir / "latin1", "0\n1\n\xff");
  testing::write_bytes(dir / "huge", std::string(kMaxPlaybackStateBytes + 1, '\n'));
  EXPECT_EQ(playback_state_from_path_with_min_lines_optional(dir / "full", 3), "0\n1\n1");
  EXPECT_EQ(playback_state_from_path_with_min_lines_optional(dir / "short", 2), "0\n1\n");
  for (const char* name : {"short", "latin1", "huge", "absent"}) {
    SCOPED_TRACE(name);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(playback_state_from_path_with_min_lines_optional(dir / name, 3).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
  }
}

TEST(PlaybackPresentationTest, Json) {
  EXPECT_EQ(json::write(to_json(PlaybackPresentation{})),
            R"({"active":false,"paused":false,"currentCue":null,"cueToken":null,"cueAnalyzable":false})");
  PlaybackPresentation playing{true, true, "猫", "id:1", true};
  EXPECT_EQ(json::write(to_json(playing)),
            R"({"active":true,"paused":true,"currentCue":"猫","cueToken":"id:1","cueAnalyzable":true})");
}

TEST(CueTextCheckTest, Lines) {
  const struct {
    std::string text;
    bool analyzable;
  } cases[] = {
      {"猫", true},
      {"  猫  ", true},
      {std::string(500, 'a'), true},
      {std::string(501, 'a'), false},
      {"\u200b" + std::string(499, 'a') + "\u200b", false},
      {"\u200b  ", false},
      {"\u3000\ufeff", false},
      {"", false},
      {std::string("a\0b", 3), false},
      {"a\tb", true},
  };
  for (const auto& c : cases) EXPECT_EQ(cue_text_analyzable(c.text), c.analyzable) << c.text;
}

}  // namespace
}  // namespace yarno::integrations::mpv
