/*
 * Decodes a batch of sentences together, step by step. Each step gathers one decoder row per live
 * hypothesis of every unfinished sentence, asks the scorer for their logits, and turns each row's
 * best 2×beam tokens into candidates scored by parent score plus token log-probability. The best
 * `beam` candidates become the next hypotheses; any ending in the end token, or chosen on the last
 * step, moves to the finished list and is replaced from the reserve. A sentence stops once it has
 * `beam` finished hypotheses or reaches max_length, and its best is chosen by score per token.
 */
#include "integrations/local_translation/beam_search.hpp"

#include <algorithm>
#include <limits>

namespace yarno::integrations::local_translation {

namespace {

struct Candidate {
  // Summed log-probability of the hypothesis's tokens.
  float score = 0;
  // Index into the sentence's alive hypotheses of this step.
  int beam = 0;  // which of the sentence's rows it extends
  std::uint32_t token = 0;
};

// Best first; equal scores keep the library's flat order (beam, then token).
bool better(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.beam != b.beam) return a.beam < b.beam;
  return a.token < b.token;
}

struct Hypothesis {
  float score = 0;
  std::vector<std::uint32_t> tokens;
  // Used next step to compute the row's parent from the previous first_row.
  int origin = 0;  // the row of the sentence, in the step that made it, whose token it extends
};

struct SentenceSearch {
  bool done = false;
  std::vector<Hypothesis> alive;     // one at step 0, then beam_size
  std::vector<Hypothesis> finished;
  int first_row = 0;                 // its first row in the current step
  std::vector<std::uint32_t> best;
};

// The `keep` tokens of a row with the largest logits, best first.
void top_tokens(const float* logits, int vocabulary, int keep, std::vector<std::pair<float, std::uint32_t>>& out) {
  // Keeps `out` sorted descending and capped at `keep`. A value equal to the smallest kept one is
  // skipped, and upper_bound inserts after equal values, so ties keep the lower token. With keep 2
  // and logits [1, 3, 3, 2]: [1], then [3(1), 1], then [3(1), 3(2)], and 2 is skipped.
  out.clear();
  for (int v = 0; v < vocabulary; ++v) {
    const float value = logits[v];
    if (static_cast<int>(out.size()) == keep && !(value > out.back().first)) continue;
    auto at = std::upper_bound(out.begin(), out.end(), value,
                               [](float x, const std::pair<float, std::uint32_t>& e) { return x > e.first; });
    out.insert(at, {value, static_cast<std::uint32_t>(v)});
    if (static_cast<int>(out.size()) > keep) out.pop_back();
  }
}

std::vector<std::uint32_t> finalize(std::vector<Hypothesis>& finished, std::uint32_t end_id) {
  const Hypothesis* best = nullptr;
  float best_score = 0;
  for (const auto& hypothesis : finished) {
    // Length includes the end token: a score of -3 over 3 tokens (-1) beats -2.4 over 2 (-1.2).
    const float score = hypothesis.score / static_cast<float>(hypothesis.tokens.size());
    // Strict comparison keeps the earliest finished hypothesis among equal scores.
    if (best == nullptr || score > best_score) {
      best = &hypothesis;
      best_score = score;
    }
  }
  std::vector<std::uint32_t> tokens = best ? best->tokens : std::vector<std::uint32_t>{};
  while (!tokens.empty() && tokens.back() == end_id) tokens.pop_back();
  // Empty when nothing finished; end tokens at the tail were stripped above.
  return tokens;
}

}  // namespace

Result<std::vector<std::vector<std::uint32_t>>, std::string> beam_search(StepScorer& scorer,
                                                                         std::span<const std::uint32_t> start_ids,
                                                                         std::uint32_t end_id,
                                                                         const SearchOptions& options) {
  const int vocabulary = scorer.vocabulary_size();
  const int beam = options.beam_size;
  // Reserve of candidates, so finished hypotheses can be replaced by live ones.
  const int candidates = 2 * beam;
  // top_tokens needs `candidates` distinct tokens per row, so twice the beam may not exceed the
  // vocabulary.
  if (beam < 1 || candidates > vocabulary || options.max_length < 1 || options.min_length < 0 ||
      options.min_length > options.max_length) {
    return fail(std::string("the decoding options are out of range for this model"));
  }

  // One state per start id; the single empty hypothesis makes step 0 expand only the start token.
  std::vector<SentenceSearch> search(start_ids.size());
  for (auto& sentence : search) sentence.alive.push_back({});
  std::vector<DecoderRow> rows;
  std::vector<DecoderRow> previous;
  std::vector<float> logits;
  std::vector<std::pair<float, std::uint32_t>> top;
  std::vector<Candidate> pool;

  for (int step = 0; step < options.max_length; ++step) {
    rows.clear();
    for (std::size_t s = 0; s < search.size(); ++s) {
      auto& sentence = search[s];
      if (sentence.done) continue;
      // This sentence's rows start here in the new step and stay contiguous.
      const int first = static_cast<int>(rows.size());
      for (std::size_t k = 0; k < sentence.alive.size(); ++k) {
        const auto& hypothesis = sentence.alive[k];
        DecoderRow row;
        row.sentence = static_cast<int>(s);
        row.token = hypothesis.tokens.empty() ? start_ids[s] : hypothesis.tokens.back();
        // first_row still names the previous step's rows here.
        row.parent = step == 0 ? -1 : sentence.first_row + hypothesis.origin;
        rows.push_back(row);
      }
      // Updated only after the loop, because the parent computation above must still see the
      // previous step's first row.
      sentence.first_row = first;
    }
    // No rows means every sentence is done.
    if (rows.empty()) break;
    YARNO_TRY(scorer.logits(rows, logits));
    // Rows are read as rows × vocabulary floats below, so any other size is refused.
    if (logits.size() != rows.size() * static_cast<std::size_t>(vocabulary)) {
      return fail(std::string("the decoder answered logits of the wrong size"));
    }

    const bool last_step = step + 1 == options.max_length;
    for (auto& sentence : search) {
      if (sentence.done) continue;
      pool.clear();
      for (std::size_t k = 0; k < sentence.alive.size(); ++k) {
        // Row k of the sentence matches alive[k]; the end-token masking writes into `logits` in
        // place.
        float* row = logits.data() + static_cast<std::size_t>(sentence.first_row + k) * vocabulary;
        // The library disables the end token with the lowest float before the softmax.
        if (step < options.min_length) row[end_id] = std::numeric_limits<float>::lowest();
        top_tokens(row, vocabulary, candidates, top);
        // The top logit is passed as the offset; value minus the normalizer is the token's
        // log-probability.
        const float log_normalizer = log_sum_exp(row, vocabulary, top.front().first);
        for (const auto& [value, token] : top) {
          pool.push_back({sentence.alive[k].score + (value - log_normalizer), static_cast<int>(k), token});
        }
      }
      // Only the first `candidates` entries are ordered. The pool always holds at least that many,
      // since each alive hypothesis adds `candidates`.
      std::partial_sort(pool.begin(), pool.begin() + candidates, pool.end(), better);

      std::vector<Hypothesis> next;
      next.reserve(beam);
      // Next reserve index; reserve entries are pool[beam] up to pool[candidates - 1].
      int secondary = beam;
      for (int k = 0; k < beam; ++k) {
        int chosen = k;
        const Candidate& candidate = pool[k];
        if (candidate.token == end_id || last_step) {
          Hypothesis done{candidate.score, sentence.alive[candidate.beam].tokens, candidate.beam};
          done.tokens.push_back(candidate.token);
          sentence.finished.push_back(std::move(done));
          // A live candidate from the reserve takes the finished one's place.
          for (int j = secondary; j < candidates; ++j) {
            if (pool[j].token != end_id) {
              chosen = j;
              secondary = j + 1;
              break;
            }
          }
        }
        const Candidate& kept = pool[chosen];
        Hypothesis hypothesis{kept.score, sentence.alive[kept.beam].tokens, kept.beam};
        hypothesis.tokens.push_back(kept.token);
        next.push_back(std::move(hypothesis));
      }
      // Patience 1: the sentence ends once `beam` hypotheses have finished; `next` is then
      // dropped.
      if (last_step || static_cast<int>(sentence.finished.size()) >= beam) {
        sentence.best = finalize(sentence.finished, end_id);
        sentence.done = true;
        continue;
      }
      sentence.alive = std::move(next);
    }
  }

  std::vector<std::vector<std::uint32_t>> out;
  out.reserve(search.size());
  // Results follow the order of start_ids; a sentence that never finished contributes an empty
  // list.
  for (auto& sentence : search) out.push_back(std::move(sentence.best));
  return out;
}

}  // namespace yarno::integrations::local_translation
