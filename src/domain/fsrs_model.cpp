/*
 * Implements the memory model. build checks the weights against the optimiser ranges, and the
 * constructor derives the decay and the curve factor once; retrievability and interval then share
 * them. next_states runs outcome once per grade on the same prior state. outcome picks the
 * first-review, same-day or later-review rule for stability, moves the difficulty, clamps both,
 * and turns the stored stability into an interval. A result with any non-finite number is dropped
 * as a whole.
 */
#include "domain/fsrs_model.hpp"

#include <algorithm>
#include <cmath>

namespace yarno::domain::fsrs {
namespace {

// The range the FSRS-6 optimiser keeps each weight in.
constexpr std::array<std::pair<float, float>, kWeightCount> kWeightRanges = {{
    {0.001f, 100.0f}, {0.001f, 100.0f}, {0.001f, 100.0f}, {0.001f, 100.0f},  // initial stability
    {1.0f, 10.0f},    {0.001f, 4.0f},                                        // initial difficulty
    {0.001f, 4.0f},   {0.001f, 0.75f},                                       // difficulty change, mean reversion
    {0.0f, 4.5f},     {0.0f, 0.8f},     {0.001f, 3.5f},                      // recall stability
    {0.001f, 5.0f},   {0.001f, 0.25f},  {0.001f, 0.9f},   {0.0f, 4.0f},       // forget stability
    {0.0f, 1.0f},     {1.0f, 6.0f},                                          // hard penalty, easy bonus
    {0.0f, 2.0f},     {0.0f, 2.0f},     {0.0f, 0.8f},                        // same-day stability
    {0.1f, 0.8f},                                                            // decay
}};

// Grades run 1 to 4, so grade - 1 indexes the first four weights and grade - 3 is zero for good;
// NextStates::for_rating takes ratings 0 to 3 instead.
enum Grade { kAgain = 1, kHard = 2, kGood = 3, kEasy = 4 };

// An infinite stability is pulled back to kMaxStability here, so the finiteness check only catches
// a NaN stability.
double clamp_stability(double s) {
  // NaN passes through untouched so that the finiteness check refuses it.
  if (std::isnan(s)) return s;
  return std::clamp(s, kMinStability, kMaxStability);
}
double clamp_difficulty(double d) {
  if (std::isnan(d)) return d;
  return std::clamp(d, 1.0, 10.0);
}

bool finite(const ItemState& state) {
  return std::isfinite(state.memory.stability) && std::isfinite(state.memory.difficulty) &&
         std::isfinite(state.interval);
}

}  // namespace

const ItemState& NextStates::for_rating(std::uint8_t rating) const {
  switch (rating) {
    case 0: return again;
    case 1: return hard;
    case 2: return good;
    // Any rating of 3 or more answers easy.
    default: return easy;
  }
}

std::optional<Model> Model::build(std::span<const float> weights) {
  if (weights.size() != kWeightCount) return std::nullopt;
  Weights w{};
  for (std::size_t i = 0; i < kWeightCount; ++i) {
    float value = weights[i];
    if (!std::isfinite(value) || value < kWeightRanges[i].first || value > kWeightRanges[i].second)
      return std::nullopt;
    w[i] = value;
  }
  return Model(w);
}

Model::Model(const Weights& w) : w_(w) {
  decay_ = -static_cast<double>(w_[20]);
  // With the default w20 of 0.1542, decay is -0.1542 and factor is 0.9^(-6.485) - 1 ≈ 0.980.
  factor_ = std::pow(0.9, 1.0 / decay_) - 1.0;
}

double Model::retrievability(double elapsed_days, double stability) const {
  return std::pow(1.0 + factor_ * elapsed_days / stability, decay_);
}

// Inverts retrievability: at a desired retention of 0.9 the bracket equals factor_, so the
// interval equals the stability.
double Model::interval(double stability, double desired_retention) const {
  return stability / factor_ * (std::pow(desired_retention, 1.0 / decay_) - 1.0);
}

double Model::initial_difficulty(int grade) const {
  // Again gives exactly w4, since e^0 = 1. With the default weights, easy gives 6.4133 - e^2.5002
  // + 1 ≈ -4.77, which is negative. outcome clamps it for a first review but uses it unclamped for
  // mean reversion.
  return static_cast<double>(w_[4]) - std::exp(static_cast<double>(w_[5]) * (grade - 1)) + 1.0;
}

ItemState Model::outcome(std::optional<MemoryState> memory, int grade, double desired_retention,
                         std::uint32_t elapsed_days) const {
  auto w = [this](int i) { return static_cast<double>(w_[i]); };
  double stability = 0;
  double difficulty = 0;
  if (!memory) {
    // w0 to w3 are the first stabilities for again to easy; with the defaults, good gives 2.3065
    // days.
    stability = w(grade - 1);
    difficulty = clamp_difficulty(initial_difficulty(grade));
  } else {
    const double s = memory->stability;
    const double d = memory->difficulty;
    const double t = elapsed_days;
    if (elapsed_days == 0) {
      // Same-day review: stability moves by the short-term rule, and never falls on a pass
      // (hard included, as in the model the default weights were fitted with).
      double increase = std::exp(w(17) * (grade - 3 + w(18))) * std::pow(s, -w(19));
      if (grade >= kHard) increase = std::max(increase, 1.0);
      // With the default weights, a good review and s = 1, increase = e^(0.5425 × 0.0912) ≈ 1.051,
      // so stability becomes about 1.05.
      stability = s * increase;
    } else {
      const double r = retrievability(t, s);
      if (grade == kAgain) {
        double forgotten = w(11) * std::pow(d, -w(12)) * (std::pow(s + 1.0, w(13)) - 1.0) *
                           std::exp((1.0 - r) * w(14));
        // A lapse never leaves more stability than a same-day failure would.
        stability = std::min(forgotten, s / std::exp(w(17) * w(18)));
      } else {
        // Hard scales the growth by w15 (at most 1) and easy by w16 (at least 1).
        double bonus = grade == kHard ? w(15) : grade == kEasy ? w(16) : 1.0;
        stability = s * (1.0 + std::exp(w(8)) * (11.0 - d) * std::pow(s, -w(9)) *
                                   (std::exp((1.0 - r) * w(10)) - 1.0) * bonus);
      }
    }
    // Linear damping towards 10, then mean reversion to the unclamped first-easy difficulty.
    const double delta = -w(6) * (grade - 3);
    // The step shrinks as d nears 10. From d = 1, an again with w6 = 3.0194 gives 1 + 6.0388 × 9 /
    // 9 ≈ 7.04, while at d = 10 nothing moves.
    const double damped = d + delta * (10.0 - d) / 9.0;
    difficulty = clamp_difficulty(w(7) * initial_difficulty(kEasy) + (1.0 - w(7)) * damped);
  }
  // Difficulty is already clamped; stability is clamped once here for all three branches.
  stability = clamp_stability(stability);
  ItemState state;
  state.memory.stability = static_cast<float>(stability);
  state.memory.difficulty = static_cast<float>(difficulty);
  // The interval uses the stability after rounding to float, so it agrees with the value that is
  // stored.
  state.interval = interval(state.memory.stability, desired_retention);
  return state;
}

std::optional<NextStates> Model::next_states(std::optional<MemoryState> memory, float desired_retention,
                                             std::uint32_t elapsed_days) const {
  NextStates next;
  next.again = outcome(memory, kAgain, desired_retention, elapsed_days);
  next.hard = outcome(memory, kHard, desired_retention, elapsed_days);
  next.good = outcome(memory, kGood, desired_retention, elapsed_days);
  next.easy = outcome(memory, kEasy, desired_retention, elapsed_days);
  // One non-finite outcome empties the whole answer, for instance an infinite interval from a
  // desired retention of 0.
  for (const auto* state : {&next.again, &next.hard, &next.good, &next.easy})
    if (!finite(*state)) return std::nullopt;
  return next;
}

}  // namespace yarno::domain::fsrs
