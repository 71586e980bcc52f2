// Renders one frame of a clip with the learning overlay in the real mpv and looks at the
// colours of the drawn line.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "integrations/mpv/mpv_test_support.hpp"
#include "integrations/mpv/overlay.hpp"

namespace yarno::integrations::mpv {
namespace {

using namespace testing;

struct Box {
  int count = 0;
  int min_x = INT_MAX, max_x = -1, min_y = INT_MAX, max_y = -1;
  void add(int x, int y) {
    ++count;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
};

TEST(OverlayRenderTest, MpvDrawsStyledWordsAndReading) {
  auto mpv = system_binary("mpv");
  auto ffmpeg = system_binary("ffmpeg");
  if (!mpv || !ffmpeg) GTEST_SKIP() << "mpv and ffmpeg are needed to render the overlay";
  ScratchDir dir;
  ASSERT_TRUE(make_clip(*ffmpeg, dir / "clip.mkv", 2, true));

  SubtitleOverlayStyle style{"#00ff00", "#ffff00", "#ff0000", "#0000ff"};
  std::vector<StyledSubtitleCue> cues = {
      {{"猫が好き", 0, 5000},
       {{"猫", "ねこ", 0, 1, SubtitleStudyState::Unknown},
        {"が", std::nullopt, 1, 2, std::nullopt},
        {"好き", "すき", 2, 4, SubtitleStudyState::Known}}},
  };
  auto ass = build_ass_with_style(cues, style);
  ASSERT_TRUE(ass.ok());
  write_bytes(dir / "overlay.ass", *ass);

  ASSERT_TRUE(run_tool(*mpv, {"--no-config", "--vo=image", "--vo-image-format=png",
                              "--vo-image-outdir=" + (dir / "frames").string(), "--frames=1", "--start=0.5",
                              "--ao=null", "--sub-auto=no", "--sub-file=" + (dir / "overlay.ass").string(),
                              "--sid=auto", "--", (dir / "clip.mkv").string()}));
  ASSERT_TRUE(run_tool(*ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", (dir / "frames" / "00000001.png").string(),
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", (dir / "frame.rgb").string()}));
  std::string rgb = read_bytes(dir / "frame.rgb");
  constexpr int kWidth = 1280, kHeight = 720;
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kWidth * kHeight * 3));

  Box red, green, blue;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * kWidth + x) * 3;
      int r = p[0], g = p[1], b = p[2];
      // Subtitles are blended into the limited-range video, so pure colours come out dimmer.
      if (r > 90 && g < 45 && b < 45) red.add(x, y);
      if (g > 90 && r < 60 && b < 60) green.add(x, y);
      if (b > 90 && r < 45 && g < 45) blue.add(x, y);
    }
  }
  // The unknown word (red) comes before the known word (green) on the text line, and the
  // reading (blue) stands above the unknown word.
  EXPECT_GT(red.count, 30);
  EXPECT_GT(green.count, 30);
  EXPECT_GT(blue.count, 5);
  EXPECT_LT(red.max_x, green.min_x);
  EXPECT_LT(blue.max_y, red.min_y);
  EXPECT_GT(red.min_y, kHeight / 2) << "the line is drawn in the lower half";
}

}  // namespace
}  // namespace yarno::integrations::mpv
