// The styled cues of the learning overlay: the budgets of 800 cues, 6,000 tokens and 2,000
// distinct words at their edges, lines the analysis refuses, and the states of a stored
// session drawn by the overlay writer.

#include <gtest/gtest.h>

#include <algorithm>

#include "database/playback_overlay.hpp"
#include "subtitle_store_support.hpp"

namespace yarno::database {
namespace {

using testing::kNow;
using testing::rfc;

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A distinct lower-case ASCII word per number.
std::string word_of(std::size_t n) {
  std::string word = "w";
  // Appends four base-26 letters, least significant first: for n = 27 the letters are b, b, a, a,
  // giving "wbbaa". Numbers below 26^4 therefore give distinct words.
  for (std::size_t k = n, digits = 0; digits < 4; ++digits, k /= 26) word += static_cast<char>('a' + k % 26);
  return word;
}

std::vector<SubtitleCuePresentation> cues_of(const std::vector<std::string>& lines) {
  std::vector<SubtitleCuePresentation> cues;
  // Cue i runs from i*1000 to i*1000 + 900 ms, so cues never overlap and start times can be read
  // back by index.
  for (std::size_t i = 0; i < lines.size(); ++i) cues.push_back({lines[i], i * 1000, i * 1000 + 900});
  return cues;
}

// Token counts per cue of a plan.
std::vector<std::size_t> token_counts(const PlaybackOverlayPlan& plan) {
  std::vector<std::size_t> counts;
  // One entry per cue, including cues that received no tokens.
  for (const auto& drafts : plan.drafts) counts.push_back(drafts.size());
  return counts;
}

// Every cue is kept, but only the first 800 carry their three tokens; the list of words holds just
// 好き and 猫, because the particle が yields no word.
TEST(PlaybackOverlayPlanTest, OnlyTheFirst800CuesCarryTokens) {
  std::vector<std::string> lines(1000, "猫が好き");
  auto plan = plan_playback_overlay(cues_of(lines));
  ASSERT_EQ(plan.cues.size(), 1000u);
  auto counts = token_counts(plan);
  EXPECT_EQ(std::count(counts.begin(), counts.begin() + 800, 3u), 800);
  EXPECT_EQ(std::count(counts.begin() + 800, counts.end(), 0u), 200);
  EXPECT_EQ(plan.cues[999].text, "猫が好き");
  EXPECT_EQ(plan.cues[999].start_ms, 999'000u);
  std::sort(plan.words.begin(), plan.words.end());
  EXPECT_EQ(plan.words, (std::vector<std::string>{"好き", "猫"}));
}

TEST(PlaybackOverlayPlanTest, TheCueThatBreaksTheTokenBudgetAndEveryLaterCueStayUnstyled) {
  // 599 cues of ten tokens bring the total to 5,990; fifteen more would make 6,005.
  std::vector<std::string> lines(599, repeated("猫", 10));
  lines.push_back(repeated("猫", 15));
  lines.push_back("猫");
  // 5,990 + 15 would exceed 6,000, so cue 599 gets nothing, and cue 600 stays empty too even
  // though its single token would still fit.
  auto plan = plan_playback_overlay(cues_of(lines));
  auto counts = token_counts(plan);
  EXPECT_EQ(counts[598], 10u);
  EXPECT_EQ(counts[599], 0u);
  EXPECT_EQ(counts[600], 0u);

  // Exactly 6,000 fits.
  lines[599] = repeated("猫", 10);
  plan = plan_playback_overlay(cues_of(lines));
  counts = token_counts(plan);
  EXPECT_EQ(counts[599], 10u);
  // At exactly 6,000 the budget is full, so the next one-token cue would make 6,001 and stays
  // empty.
  EXPECT_EQ(counts[600], 0u);
}

TEST(PlaybackOverlayPlanTest, TheCueThatBreaksTheWordBudgetAndEveryLaterCueStayUnstyled) {
  std::vector<std::string> lines;
  // 200 cues of ten new words each fill the budget of 2,000 distinct words.
  for (std::size_t cue = 0; cue < 200; ++cue) {
    std::string line;
    for (std::size_t k = 0; k < 10; ++k) line += (k ? " " : "") + word_of(cue * 10 + k);
    lines.push_back(line);
  }
  lines.push_back(word_of(0) + " " + word_of(1999));  // only words the request already holds
  lines.push_back(word_of(2000));                     // the 2,001st distinct word
  lines.push_back(word_of(0));
  auto plan = plan_playback_overlay(cues_of(lines));
  auto counts = token_counts(plan);
  EXPECT_EQ(counts[199], 10u);
  EXPECT_EQ(counts[200], 2u);
  // Cue 202 repeats only a word already held, yet it stays unstyled because an earlier cue broke
  // the budget.
  EXPECT_EQ(counts[201], 0u);
  EXPECT_EQ(counts[202], 0u);
  EXPECT_EQ(plan.words.size(), 2000u);
}

TEST(PlaybackOverlayPlanTest, RefusedLinesStayPlainAndWordsKeepTheirAnalysedForm) {
  // The 600-character line is refused as a whole, while the line after it is still styled, so a
  // refusal does not stop later cues.
  auto plan = plan_playback_overlay(cues_of({"猫が好き", repeated("猫", 600), "Okay、行こう"}));
  auto counts = token_counts(plan);
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 0, 3}));
  const auto& particle = plan.drafts[0][1];
  EXPECT_EQ(particle.token.text, "が");
  EXPECT_EQ(particle.token.reading, "が");
  // Spans count characters, not UTF-8 bytes: が follows the one-character 猫 and so spans 1..2.
  EXPECT_EQ(particle.token.span_start, 1u);
  EXPECT_EQ(particle.token.span_end, 2u);
  EXPECT_FALSE(particle.word.has_value());
  EXPECT_EQ(plan.drafts[2][0].word, "Okay");  // not lower-cased, unlike the episode word list
  // Words take their dictionary form, so 行こう contributes 行く.
  EXPECT_EQ(plan.drafts[2][1].word, "行く");
}

class PlaybackOverlayTest : public testing::SubtitleStoreTest {};

TEST_F(PlaybackOverlayTest, StoredCuesComeBackStyledOncePerWordAndTheOverlayDrawsThem) {
  const std::string session = paired_session({"猫が好き", "猫だ", repeated("猫", 600)});
  add_card("猫", "ねこ", rfc(kNow - std::chrono::hours(1)));
  add_note("好き");

  // Study states come from the stored data: 猫 has a card that fell due an hour before now and
  // shows as Review, 好き has a note and shows as Known, and the particle has none.
  auto styled = subtitle_cues_for_playback(db(), session, kNow);
  ASSERT_TRUE(styled.ok()) << styled.error().text();
  ASSERT_EQ(styled->size(), 3u);
  const auto& first = (*styled)[0];
  EXPECT_EQ(first.cue.text, "猫が好き");
  EXPECT_EQ(first.cue.start_ms, 1000u);
  ASSERT_EQ(first.tokens.size(), 3u);
  EXPECT_EQ(first.tokens[0].study_state, SubtitleStudyState::Review);
  EXPECT_EQ(first.tokens[1].study_state, std::nullopt);
  EXPECT_EQ(first.tokens[2].study_state, SubtitleStudyState::Known);
  EXPECT_EQ((*styled)[1].tokens.at(0).study_state, SubtitleStudyState::Review);
  EXPECT_TRUE((*styled)[2].tokens.empty());

  auto ass = integrations::mpv::build_ass_with_style(*styled, integrations::mpv::SubtitleOverlayStyle{});
  ASSERT_TRUE(ass.ok());
  // The ASS text puts a colour override directly before 猫.
  EXPECT_NE(ass->find("\\c&H0040B9F5&}猫"), std::string::npos) << *ass;  // the review colour

  // An unknown session UUID yields no cues, while a string that is not a UUID fails with
  // InvalidImport.
  EXPECT_TRUE(subtitle_cues_for_playback(db(), new_uid_v7(), kNow)->empty());
  EXPECT_EQ(subtitle_cues_for_playback(db(), "nope", kNow).error(), AppError::InvalidImport);

  // A card due time that cannot be parsed fails the whole read with UnsupportedDatabaseVersion
  // rather than skipping the cue.
  run("UPDATE native_cards SET due_at='soon'");
  auto broken = subtitle_cues_for_playback(db(), session, kNow);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), AppError::UnsupportedDatabaseVersion);
}

}  // namespace
}  // namespace yarno::database
