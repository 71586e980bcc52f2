// SRT parsing: the grammar, the markup rips and fansubs carry, the cues that are skipped and
// the error a file that cannot be read gives.

#include "integrations/mpv/srt.hpp"

#include <gtest/gtest.h>

#include "integrations/mpv/local_files.hpp"
#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

const std::vector<SubtitleCue> kTwoCues = {
    {"猫が好き", 1000, 2500},
    {"二行目の テキスト", 3000, 4000},
};

Result<std::vector<SubtitleCue>> parse_fixture(const char* name) {
  auto text = read_local_subtitle(testing::fixture(name));
  if (!text.ok()) return fail(text.error());
  return parse_srt(*text);
}

TEST(ParseSrtTest, LineEndingsAndByteOrderMark) {
  for (const char* name : {"two_cues_lf.srt", "two_cues_crlf.srt", "two_cues_bom.srt"}) {
    SCOPED_TRACE(name);
    auto cues = parse_fixture(name);
    ASSERT_TRUE(cues.ok());
    EXPECT_EQ(*cues, kTwoCues);
  }
  for (const char* name : {"two_cues_cr.srt", "bom_timing_first.srt"}) {
    SCOPED_TRACE(name);
    auto cues = parse_fixture(name);
    ASSERT_FALSE(cues.ok());
    EXPECT_EQ(cues.error(), AppError::InvalidSubtitleFile);
  }
}

TEST(ParseSrtTest, FansubFileWithMarkupAndEmptyCues) {
  auto cues = parse_fixture("fansub_markup.srt");
  ASSERT_TRUE(cues.ok());
  const std::vector<SubtitleCue> expected = {
      {"（ナレーション）", 1200, 3400},
      {"私たち、きっと また会えるよね。", 5010, 7520},
      {"見に行きたかったんだけど…", 9100, 11900},
  };
  EXPECT_EQ(*cues, expected);
}

TEST(ParseSrtTest, UnreadableFileGivesTheInvalidSubtitleText) {
  auto cues = parse_srt("1\n00:00:01,000 --> 00:00:02,000\nhi\n\njunk\n");
  ASSERT_FALSE(cues.ok());
  EXPECT_EQ(public_error(cues.error()), "INVALID_SUBTITLES:Choose a valid SubRip subtitle file.");
}

struct SrtCase {
  const char* name;
  std::string text;
  std::vector<SubtitleCue> cues;  // empty: refused
};

TEST(ParseSrtTest, GrammarCases) {
  const std::string two_thousand(2000, 'a');
  const SrtCase cases[] = {
      {"no cue number line", "00:00:01,000 --> 00:00:02,000\nhi\n", {{"hi", 1000, 2000}}},
      {"extra lines before the timing line", "7\nnoise\n00:00:01,000 --> 00:00:02,000\nhi\n",
       {{"hi", 1000, 2000}}},
      {"lines joined and trimmed", "1\n00:00:01,000 --> 00:00:02,000\n  one\ntwo  \n\n",
       {{"one two", 1000, 2000}}},
      {"blank blocks skipped", "\n\n\n\n1\n00:00:01,000 --> 00:00:02,000\nhi\n\n \n\n",
       {{"hi", 1000, 2000}}},
      {"space-only line ends a block",
       "1\n00:00:01,000 --> 00:00:02,000\na\n \n2\n00:00:03,000 --> 00:00:04,000\nb\n",
       {{"a", 1000, 2000}, {"b", 3000, 4000}}},
      {"tab and ideographic space lines end a block",
       "1\n00:00:01,000 --> 00:00:02,000\na\n\t \n2\n00:00:03,000 --> 00:00:04,000\nb\n\u3000\n"
       "3\n00:00:05,000 --> 00:00:06,000\nc",
       {{"a", 1000, 2000}, {"b", 3000, 4000}, {"c", 5000, 6000}}},
      {"spaces before CR LF end a block",
       "1\r\n00:00:01,000 --> 00:00:02,000\r\na\r\n  \r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nb\r\n",
       {{"a", 1000, 2000}, {"b", 3000, 4000}}},
      {"formatting tags dropped, inner text kept",
       "1\n00:00:01,000 --> 00:00:02,000\n<i>猫</i>が<B>好き</B><u>だ</u><s>よ</s>\n",
       {{"猫が好きだよ", 1000, 2000}}},
      {"font tag with attributes dropped",
       "1\n00:00:01,000 --> 00:00:02,000\n<font color=\"#ffff00\" size=\"28\">黄色</FONT>\n",
       {{"黄色", 1000, 2000}}},
      {"override blocks dropped", "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}{\\i1}上の行{\\i0}\n",
       {{"上の行", 1000, 2000}}},
      {"override block cannot reach the text", "1\n00:00:01,000 --> 00:00:02,000\n{\\pos(0,0)\\fs200}大\n",
       {{"大", 1000, 2000}}},
      {"text that only looks like markup kept",
       "1\n00:00:01,000 --> 00:00:02,000\na <3 b {note} <br> <i c>d\n",
       {{"a <3 b {note} <br> d", 1000, 2000}}},
      {"unterminated markup kept", "1\n00:00:01,000 --> 00:00:02,000\n<font color=red {\\an8\n",
       {{"<font color=red {\\an8", 1000, 2000}}},
      {"timing line without text skipped",
       "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nb", {{"b", 3000, 4000}}},
      {"cue of only markup skipped",
       "1\n00:00:01,000 --> 00:00:02,000\n<i> </i>{\\an8}\n\n2\n00:00:03,000 --> 00:00:04,000\nb",
       {{"b", 3000, 4000}}},
      {"zero-length cue skipped",
       "1\n00:00:02,000 --> 00:00:02,000\nhi\n\n2\n00:00:03,000 --> 00:00:04,000\nb", {{"b", 3000, 4000}}},
      {"overlapping cues kept in file order",
       "1\n00:00:05,000 --> 00:00:09,000\nlate\n\n2\n00:00:01,000 --> 00:00:06,000\nearly\n",
       {{"late", 5000, 9000}, {"early", 1000, 6000}}},
      {"2,000 characters", "1\n00:00:01,000 --> 00:00:02,000\n" + two_thousand + "\n",
       {{two_thousand, 1000, 2000}}},
      {"markup does not count toward the 2,000 characters",
       "1\n00:00:01,000 --> 00:00:02,000\n<i>" + two_thousand + "</i>\n", {{two_thousand, 1000, 2000}}},
      {"CR kept at the end of a block's last line", "1\n00:00:01,000 --> 00:00:02,000\nhi\r",
       {{"hi", 1000, 2000}}},
      {"2,001 characters", "1\n00:00:01,000 --> 00:00:02,000\n" + two_thousand + "b\n", {}},
      {"position data after the end stamp", "1\n00:00:01,000 --> 00:00:02,000 X1:100\nhi\n", {}},
      {"arrow without spaces", "1\n00:00:01,000-->00:00:02,000\nhi\n", {}},
      {"full stop instead of comma", "1\n00:00:01.000 --> 00:00:02,000\nhi\n", {}},
      {"only empty and zero-length cues", "1\n00:00:02,000 --> 00:00:02,000\nhi\n\n2\n00:00:03,000 --> 00:00:04,000\n",
       {}},
      {"end before start", "1\n00:00:03,000 --> 00:00:02,000\nhi\n", {}},
      {"only blank blocks", "\n\n  \n\n", {}},
      {"empty text", "", {}},
      {"block without timing line", "1\n00:00:01,000 --> 00:00:02,000\nhi\n\njunk\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cues = parse_srt(c.text);
    if (c.cues.empty()) {
      ASSERT_FALSE(cues.ok());
      EXPECT_EQ(cues.error(), AppError::InvalidSubtitleFile);
    } else {
      ASSERT_TRUE(cues.ok());
      EXPECT_EQ(*cues, c.cues);
    }
  }
}

TEST(ParseSrtTest, CueCountLimit) {
  // Cue i covers the first half of second i.
  auto cue_block = [](std::size_t i) {
    std::uint64_t hours = i / 3600, minutes = i / 60 % 60, seconds = i % 60;
    std::string stamp = std::to_string(hours) + ":" + std::to_string(minutes) + ":" + std::to_string(seconds);
    return std::to_string(i + 1) + "\n" + stamp + ",000 --> " + stamp + ",500\nline\n\n";
  };
  std::string text;
  for (std::size_t i = 0; i < kMaxCuesPerFile; ++i) text += cue_block(i);
  auto accepted = parse_srt(text);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->size(), kMaxCuesPerFile);
  EXPECT_EQ(accepted->back().start_ms, 9'999'000u);

  text += cue_block(kMaxCuesPerFile);
  auto refused = parse_srt(text);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::InvalidSubtitleFile);
}

TEST(ParseSrtTest, TextOverByteLimitIsRefused) {
  std::string text = "1\n00:00:01,000 --> 00:00:02,000\nhi\n";
  text.resize(kMaxSrtTextBytes + 1, ' ');
  EXPECT_FALSE(parse_srt(text).ok());
}

TEST(ParseTimeTest, Stamps) {
  const struct {
    const char* stamp;
    std::optional<std::uint64_t> ms;
  } cases[] = {
      {"1:2:3,4", 3'723'004},
      {"0:0:1,5", 1'005},
      {"00:01:01,234", 61'234},
      {" 00:00:01,000\t", 1'000},
      {"999:59:59,999", 3'599'999'999},
      {"+1:+2:+3,+4", 3'723'004},
      {"0001:002:0003,0000004", 3'723'004},
      {"1000:00:00,000", std::nullopt},
      {"0:60:00,000", std::nullopt},
      {"0:00:60,000", std::nullopt},
      {"0:00:00,1000", std::nullopt},
      {"00:00:01.000", std::nullopt},
      {"00:00:01", std::nullopt},
      {"00:01,000", std::nullopt},
      {"-1:00:00,000", std::nullopt},
      {"+:00:00,000", std::nullopt},
      {"++1:00:00,000", std::nullopt},
      {"0: 1:00,000", std::nullopt},
      {"0:00:00,", std::nullopt},
      {"99999999999999999999:00:00,000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    auto ms = parse_time(c.stamp);
    ASSERT_EQ(ms.ok(), c.ms.has_value());
    if (c.ms) EXPECT_EQ(*ms, *c.ms);
    else EXPECT_EQ(ms.error(), AppError::InvalidImport);
  }
}

}  // namespace
}  // namespace yarno::integrations::mpv
