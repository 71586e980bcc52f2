// Renders frames of a clip with the learning overlay in the real mpv and looks at the colours
// of the drawn line: styled words in their colours, each reading over its own word.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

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

constexpr int kWidth = 1280, kHeight = 720;

// Unknown words red, known green, readings blue.
const SubtitleOverlayStyle kStyle{"#00ff00", "#ffff00", "#ff0000", "#0000ff"};

enum class Hue { Other, Red, Green, Blue };

struct Frame {
  std::string rgb;
  Hue hue(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * kWidth + x) * 3;
    int r = p[0], g = p[1], b = p[2];
    // Subtitles are blended into the limited-range video, so pure colours come out dimmer.
    if (r > 90 && g < 45 && b < 45) return Hue::Red;
    if (g > 90 && r < 60 && b < 60) return Hue::Green;
    if (b > 90 && r < 45 && g < 45) return Hue::Blue;
    return Hue::Other;
  }
  Box box(Hue wanted) const {
    Box out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (hue(x, y) == wanted) out.add(x, y);
    return out;
  }
  // Horizontal runs of columns holding the colour, runs closer than `gap` pixels joined.
  std::vector<std::pair<int, int>> column_runs(Hue wanted, int gap) const {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < kWidth; ++x) {
      bool any = false;
      for (int y = 0; y < kHeight && !any; ++y) any = hue(x, y) == wanted;
      if (!any) continue;
      if (!runs.empty() && x - runs.back().second <= gap) runs.back().second = x;
      else runs.push_back({x, x});
    }
    return runs;
  }
};

class OverlayRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpv_ = system_binary("mpv");
    ffmpeg_ = system_binary("ffmpeg");
    if (!mpv_ || !ffmpeg_) GTEST_SKIP() << "mpv and ffmpeg are needed to render the overlay";
    ASSERT_TRUE(make_clip(*ffmpeg_, dir_ / "clip.mkv", 2, true));
  }

  // The frame at 0.5 s of the black clip with the overlay of `cues`.
  Frame render(const std::vector<StyledSubtitleCue>& cues) {
    auto ass = build_ass_with_style(cues, kStyle);
    EXPECT_TRUE(ass.ok());
    if (!ass.ok()) return {};
    write_bytes(dir_ / "overlay.ass", *ass);
    EXPECT_TRUE(run_tool(*mpv_, {"--no-config", "--vo=image", "--vo-image-format=png",
                                 "--vo-image-outdir=" + (dir_ / "frames").string(), "--frames=1", "--start=0.5",
                                 "--ao=null", "--sub-auto=no", "--sub-file=" + (dir_ / "overlay.ass").string(),
                                 "--sid=auto", "--", (dir_ / "clip.mkv").string()}));
    EXPECT_TRUE(run_tool(*ffmpeg_, {"-nostdin", "-v", "error", "-y", "-i",
                                    (dir_ / "frames" / "00000001.png").string(), "-f", "rawvideo", "-pix_fmt",
                                    "rgb24", (dir_ / "frame.rgb").string()}));
    Frame frame{read_bytes(dir_ / "frame.rgb")};
    EXPECT_EQ(frame.rgb.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    if (frame.rgb.size() != static_cast<std::size_t>(kWidth * kHeight * 3)) frame.rgb.assign(kWidth * kHeight * 3, 0);
    return frame;
  }

  ScratchDir dir_;
  std::optional<std::filesystem::path> mpv_, ffmpeg_;
};

TEST_F(OverlayRenderTest, MpvDrawsStyledWordsAndReading) {
  Frame frame = render({
      {{"猫が好き", 0, 5000},
       {{"猫", "ねこ", 0, 1, SubtitleStudyState::Unknown},
        {"が", std::nullopt, 1, 2, std::nullopt},
        {"好き", "すき", 2, 4, SubtitleStudyState::Known}}},
  });
  Box red = frame.box(Hue::Red), green = frame.box(Hue::Green), blue = frame.box(Hue::Blue);
  // The unknown word (red) comes before the known word (green) on the text line, and the
  // reading (blue) stands above the unknown word.
  EXPECT_GT(red.count, 30);
  EXPECT_GT(green.count, 30);
  EXPECT_GT(blue.count, 5);
  EXPECT_LT(red.max_x, green.min_x);
  EXPECT_LT(blue.max_y, red.min_y);
  EXPECT_GT(red.min_y, kHeight / 2) << "the line is drawn in the lower half";
}

TEST_F(OverlayRenderTest, EachReadingStandsOverItsOwnWordAlongALongLine) {
  // 26 characters; unknown words at the start (a reading wider than its word), the middle and
  // the end, known words between them.
  const std::string line = "私は昨日、友達と一緒に駅前の映画館で新しい映画を見た";
  Frame frame = render({
      {{line, 0, 5000},
       {{"私", "わたし", 0, 1, SubtitleStudyState::Unknown},
        {"昨日", "きのう", 2, 4, SubtitleStudyState::Known},
        {"友達", "ともだち", 5, 7, SubtitleStudyState::Known},
        {"映画館", "えいがかん", 14, 17, SubtitleStudyState::Unknown},
        {"映画", "えいが", 21, 23, SubtitleStudyState::Known},
        {"見た", "みた", 24, 26, SubtitleStudyState::Unknown}}},
  });
  auto words = frame.column_runs(Hue::Red, 12);
  auto readings = frame.column_runs(Hue::Blue, 12);
  ASSERT_EQ(words.size(), 3u);
  ASSERT_EQ(readings.size(), 3u);
  const char* names[] = {"start", "middle", "end"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    double centre = (readings[i].first + readings[i].second) / 2.0;
    EXPECT_GE(centre, words[i].first);
    EXPECT_LE(centre, words[i].second);
    // Centred, not merely overlapping: within a sixth of the word's width of its middle.
    double word_centre = (words[i].first + words[i].second) / 2.0;
    EXPECT_LE(std::abs(centre - word_centre), (words[i].second - words[i].first) / 6.0 + 2.0);
  }
  Box red = frame.box(Hue::Red), blue = frame.box(Hue::Blue);
  EXPECT_LT(blue.max_y, red.min_y) << "readings stand above the line";
  EXPECT_LT(red.min_y - blue.max_y, 40) << "and close to it";
}

}  // namespace
}  // namespace yarno::integrations::mpv
