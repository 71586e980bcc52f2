#pragma once
// The FSRS-6 memory model: 21 weights, the power forgetting curve with the trainable decay
// (w20), and the four next memory states of a card for one review.
//
// The model knows nothing of the program's learning steps, rounding or fuzz; it answers in
// real-valued days. Arithmetic runs in double precision on the single-precision weights.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace yarno::domain::fsrs {

inline constexpr std::size_t kWeightCount = 21;
using Weights = std::array<float, kWeightCount>;

// The published FSRS-6 default weights.
inline constexpr Weights kDefaultWeights = {
    0.212f,  1.2931f, 2.3065f, 8.2956f, 6.4133f, 0.8334f, 3.0194f,
    0.001f,  1.8722f, 0.1666f, 0.796f,  1.4835f, 0.0614f, 0.2629f,
    1.6483f, 0.6014f, 1.8729f, 0.5425f, 0.0912f, 0.0658f, 0.1542f,
};

// Stability is kept within these bounds (days).
inline constexpr double kMinStability = 0.001;
inline constexpr double kMaxStability = 36500.0;

struct MemoryState {
  float stability = 0;
  float difficulty = 0;
};

struct ItemState {
  MemoryState memory;
  double interval = 0;  // days until recall probability falls to the desired retention
};

// One outcome per grade, in grade order: again, hard, good, easy.
struct NextStates {
  ItemState again, hard, good, easy;
  const ItemState& for_rating(std::uint8_t rating) const;
};

class Model {
 public:
  // Refuses a list that is not 21 finite weights, or a weight outside the range the
  // FSRS-6 optimiser keeps it in (so that every model gives finite, ordered outcomes).
  static std::optional<Model> build(std::span<const float> weights);

  // The next states after a review `elapsed_days` after the last one, or of a first review
  // when `memory` is empty. Empty when any outcome is not a finite number.
  std::optional<NextStates> next_states(std::optional<MemoryState> memory, float desired_retention,
                                        std::uint32_t elapsed_days) const;

  // Probability of recall `elapsed_days` after a review that left `stability`.
  double retrievability(double elapsed_days, double stability) const;
  // Days until recall probability falls from 1 to `desired_retention`.
  double interval(double stability, double desired_retention) const;

 private:
  explicit Model(const Weights& w);
  ItemState outcome(std::optional<MemoryState> memory, int grade, double desired_retention,
                    std::uint32_t elapsed_days) const;
  double initial_difficulty(int grade) const;

  Weights w_;
  double decay_;   // -w20
  double factor_;  // 0.9^(1/decay) - 1, so that R(S, S) = 0.9
};

}  // namespace yarno::domain::fsrs
