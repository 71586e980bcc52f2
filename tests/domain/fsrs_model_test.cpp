#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/fsrs_model.hpp"

namespace yarno::domain::fsrs {
namespace {

// Expected values below were worked out by hand from the FSRS-6 formulas:
//   R(t, S)  = (1 + f t / S)^(-w20),  f = 0.9^(-1/w20) - 1
//   I(S, r)  = S / f * (r^(-1/w20) - 1)
//   D0(G)    = w4 - e^(w5 (G - 1)) + 1
//   D'       = w7 D0(4) + (1 - w7) (D - w6 (G - 3) (10 - D) / 9), within 1..10
//   S'recall = S (1 + e^w8 (11 - D) S^-w9 (e^(w10 (1 - R)) - 1) [w15 hard | w16 easy])
//   S'lapse  = min(w11 D^-w12 ((S + 1)^w13 - 1) e^(w14 (1 - R)), S / e^(w17 w18))
//   S'same   = S e^(w17 (G - 3 + w18)) S^-w19, never below S for hard, good and easy
struct Expected {
  double stability, difficulty, interval;
};

void expect_close(const ItemState& got, const Expected& want, const char* label) {
  SCOPED_TRACE(label);
  EXPECT_NEAR(got.memory.stability, want.stability, 1e-4 * want.stability);
  EXPECT_NEAR(got.memory.difficulty, want.difficulty, 1e-4 * want.difficulty);
  EXPECT_NEAR(got.interval, want.interval, 1e-4 * want.interval);
}

Model default_model() { return *Model::build(kDefaultWeights); }

TEST(FsrsModelTest, FirstReviewTakesInitialStabilityAndDifficulty) {
  auto next = default_model().next_states(std::nullopt, 0.9f, 0);
  ASSERT_TRUE(next);
  // At retention 0.9 the interval equals the stability; D0(1) = 7.4133 - 1 is 6.4133,
  // D0(4) = 7.4133 - e^2.5002 is below 1 and held at 1.
  expect_close(next->again, {0.212, 6.4133, 0.212}, "again");
  expect_close(next->hard, {1.2931, 5.1121707, 1.2931}, "hard");
  expect_close(next->good, {2.3065, 2.1181040, 2.3065}, "good");
  expect_close(next->easy, {8.2956, 1.0, 8.2956}, "easy");

  // Elapsed days do not matter without a memory state; retention stretches the interval.
  auto later = default_model().next_states(std::nullopt, 0.7f, 400);
  ASSERT_TRUE(later);
  expect_close(later->good, {2.3065, 2.1181040, 21.422567}, "good at 0.7");
  auto strict = default_model().next_states(std::nullopt, 0.97f, 1);
  expect_close(strict->easy, {8.2956, 1.0, 1.8479979}, "easy at 0.97");
}

TEST(FsrsModelTest, ReviewAfterElapsedDaysFollowsRecallAndLapseRules) {
  const MemoryState memory{10.0f, 5.0f};
  struct Case {
    std::uint32_t elapsed;
    float retention;
    Expected again, hard, good, easy;
  } cases[] = {
      // t = S: R is exactly 0.9.
      {10, 0.9f, {1.3919870, 8.3417624, 1.3919870}, {23.246875, 6.6659954, 23.246875},
       {32.026729, 4.9902284, 32.026729}, {51.253862, 3.3144614, 51.253862}},
      {3, 0.7f, {1.2587837, 8.3417624, 11.691471}, {15.038050, 6.6659954, 139.67207},
       {18.377203, 4.9902284, 170.68583}, {25.689664, 3.3144614, 238.60332}},
      {30, 0.9f, {1.6162163, 8.3417624, 1.6162163}, {36.195548, 6.6659954, 36.195548},
       {53.557612, 4.9902284, 53.557612}, {91.579052, 3.3144614, 91.579052}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    auto next = default_model().next_states(memory, c.retention, c.elapsed);
    ASSERT_TRUE(next);
    expect_close(next->again, c.again, "again");
    expect_close(next->hard, c.hard, "hard");
    expect_close(next->good, c.good, "good");
    expect_close(next->easy, c.easy, "easy");
  }

  // A long-overdue easy review of a strong card: R(400, 100) = 0.78213.
  auto overdue = default_model().next_states(MemoryState{100.0f, 3.0f}, 0.97f, 400);
  ASSERT_TRUE(overdue);
  expect_close(overdue->easy, {956.64203, 1.0, 213.10965}, "overdue easy");
}

TEST(FsrsModelTest, SameDayReviewUsesShortTermStability) {
  auto next = default_model().next_states(MemoryState{10.0f, 5.0f}, 0.9f, 0);
  ASSERT_TRUE(next);
  expect_close(next->again, {3.0512489, 8.3417624, 3.0512489}, "again");
  // The increase is below 1 for hard and good (e^(w17 (w18 - 1)) 10^-w19 = 0.525 and
  // e^(w17 w18) 10^-w19 = 0.903), so both keep the stability; again may lower it.
  expect_close(next->hard, {10.0, 6.6659954, 10.0}, "hard");
  expect_close(next->good, {10.0, 4.9902284, 10.0}, "good");
  expect_close(next->easy, {15.534308, 3.3144614, 15.534308}, "easy");
}

TEST(FsrsModelTest, NonDefaultWeightsChangeDecayPenaltyAndReversion) {
  Weights w = kDefaultWeights;
  w[7] = 0.1f;   // stronger mean reversion
  w[15] = 0.5f;  // harsher hard penalty
  w[19] = 0.3f;
  w[20] = 0.5f;  // f = 0.9^-2 - 1 = 19/81
  auto model = Model::build(w);
  ASSERT_TRUE(model);
  EXPECT_NEAR(model->retrievability(1, 4), 0.97190864, 1e-7);
  auto next = model->next_states(MemoryState{4.0f, 7.0f}, 0.7f, 1);
  ASSERT_TRUE(next);
  expect_close(next->hard, {4.9337343, 6.7286569, 21.891790}, "hard");
  expect_close(next->again, {0.72625134, 7.6344769, 3.2224965}, "again");
  auto strict = model->next_states(MemoryState{4.0f, 7.0f}, 0.97f, 1);
  expect_close(strict->hard, {4.9337343, 6.7286569, 1.3211471}, "hard at 0.97");
  // Same day, good: e^(w17 w18) 4^-0.3 = 0.6932 is raised to 1.
  auto same_day = model->next_states(MemoryState{4.0f, 7.0f}, 0.9f, 0);
  EXPECT_FLOAT_EQ(same_day->good.memory.stability, 4.0f);
}

TEST(FsrsModelTest, OutcomesAreOrderedByGrade) {
  for (std::uint32_t elapsed : {0u, 1u, 3u, 30u, 400u}) {
    for (MemoryState memory : {MemoryState{0.5f, 9.0f}, MemoryState{5.0f, 5.0f}, MemoryState{300.0f, 2.0f}}) {
      auto next = default_model().next_states(memory, 0.9f, elapsed);
      ASSERT_TRUE(next);
      EXPECT_LE(next->again.memory.stability, next->hard.memory.stability);
      EXPECT_LE(next->hard.memory.stability, next->good.memory.stability);
      EXPECT_LE(next->good.memory.stability, next->easy.memory.stability);
      EXPECT_GE(next->again.memory.difficulty, next->easy.memory.difficulty);
    }
  }
}

TEST(FsrsModelTest, RefusesWeightsItCannotModel) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::vector<float> twenty(kDefaultWeights.begin(), kDefaultWeights.end() - 1);
  EXPECT_FALSE(Model::build(twenty));
  struct Case {
    std::size_t index;
    float value;
  } cases[] = {{20, 0.0f}, {20, 0.9f}, {0, 0.0f}, {4, 11.0f}, {7, 0.8f}, {5, nan}, {16, inf}, {9, -0.1f}};
  for (const auto& c : cases) {
    Weights w = kDefaultWeights;
    w[c.index] = c.value;
    EXPECT_FALSE(Model::build(w)) << "w" << c.index << " = " << c.value;
  }
  Weights edges = kDefaultWeights;
  edges[20] = 0.1f;
  edges[8] = 0.0f;
  EXPECT_TRUE(Model::build(edges));
}

TEST(FsrsModelTest, FailsWhenAStoredStateGivesNoFiniteOutcome) {
  for (MemoryState memory : {MemoryState{0.0f, 5.0f}, MemoryState{-3.0f, 5.0f}}) {
    for (std::uint32_t elapsed : {0u, 5u}) {
      EXPECT_FALSE(default_model().next_states(memory, 0.9f, elapsed))
          << memory.stability << " after " << elapsed;
    }
  }
}

}  // namespace
}  // namespace yarno::domain::fsrs
