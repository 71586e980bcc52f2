#pragma once
// Beam search as the translation library runs it with its default options: patience 1,
// length penalty 1 (a finished hypothesis scores its summed log-probability divided by its
// length, end token included), no end token before the minimum length, one hypothesis, the
// end token removed from it. Step 0 expands only the start token; every step keeps twice the
// beam size of candidates so finished ones can be replaced by live ones. Pure logic over a
// scorer that answers the logits of a step.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "integrations/local_translation/transformer.hpp"

namespace yarno::integrations::local_translation {

struct SearchOptions {
  int beam_size = 2;
  int max_length = 256;
  int min_length = 1;
};

// Answers the logits (rows × vocabulary) of the next step for the given rows.
class StepScorer {
 public:
  virtual ~StepScorer() = default;
  virtual int vocabulary_size() const = 0;
  virtual Result<void, std::string> logits(std::span<const DecoderRow> rows, std::vector<float>& out) = 0;
};

// The best hypothesis of each sentence, end tokens removed from its tail. Fails when the
// scorer fails or the options are out of range (a beam of 1 or more whose twice does not
// exceed the vocabulary; 1 ≤ max_length; min_length ≤ max_length).
Result<std::vector<std::vector<std::uint32_t>>, std::string> beam_search(StepScorer& scorer,
                                                                         std::span<const std::uint32_t> start_ids,
                                                                         std::uint32_t end_id,
                                                                         const SearchOptions& options);

}  // namespace yarno::integrations::local_translation
