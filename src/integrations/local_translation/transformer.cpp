// The encoder and decoder forward passes. Rows of all sentences are packed one after another
// (no padding); attention looks only at the rows of its own sentence, and a decoder row
// reaches the keys and values of its earlier steps through its chain of parents, so beam
// reordering never copies a cache.

#include <cmath>
#include <utility>

#include "integrations/local_translation/transformer.hpp"

namespace yarno::integrations::local_translation {

namespace {

// Adds the position encoding of `position` to a row: the stored table, or the library's own
// sinusoid (position p uses p + 1; sines in the first half, cosines in the second).
Result<void, std::string> add_position(const StackSettings& stack, int d, int position, float* row) {
  if (!stack.positions.empty()) {
    // The table is flat, so its row count is its size divided by d. For example, 512 × 512 values
    // with d = 512 allow positions 0 to 511.
    const std::size_t rows = stack.positions.size() / d;
    if (static_cast<std::size_t>(position) >= rows) {
      return fail("the model's position table has " + std::to_string(rows) + " rows, too few for position " +
                  std::to_string(position));
    }
    const float* encoding = stack.positions.data() + static_cast<std::size_t>(position) * d;
    for (int i = 0; i < d; ++i) row[i] += encoding[i];
    return {};
  }
  const int half = d / 2;
  // The model build requires an even width of at least 4, so half is at least 2 and half − 1 is
  // never zero. For d = 512 the frequencies fall from 1 (j = 0) to 1/10000 (j = 255).
  const double increment = std::log(10000.0) / (half - 1);
  for (int j = 0; j < half; ++j) {
    const double time = (position + 1) * std::exp(-increment * j);
    row[j] += static_cast<float>(std::sin(time));
    row[half + j] += static_cast<float>(std::cos(time));
  }
  return {};
}

void embed(const StackSettings& stack, int d, std::uint32_t token, float* row) {
  // The token must be below the vocabulary; encode and decode_step check this before calling.
  const float* embedding = stack.embeddings->data() + static_cast<std::size_t>(token) * d;
  // A stored scale of 0 means no scaling, so the embedding is copied unchanged.
  const float scale = stack.embedding_scale == 0 ? 1.0f : stack.embedding_scale;
  for (int i = 0; i < d; ++i) row[i] = embedding[i] * scale;
}

// Work buffers of one sublayer, grown as needed.
struct Scratch {
  std::vector<float> normed;
  std::vector<float> out;
  std::vector<float> hidden;
  std::vector<float> context;
  std::vector<float> scores;
};

// Buffers only grow and are never cleared, so they may hold values left from earlier, larger
// calls. Each user writes every value it later reads.
void ensure(std::vector<float>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// x ← x + f(norm(x)) (pre-norm) or x ← norm(x + f(x)) (post-norm). `body(in, out)` writes
// rows × d values.
template <class Body>
void residual(std::vector<float>& x, std::size_t rows, int d, const NormWeights& norm, bool pre_norm,
              float epsilon, Scratch& scratch, Body body) {
  const std::size_t size = rows * d;
  ensure(scratch.out, size);
  // In pre-norm the body reads the normalised copy while x stays raw for the residual add. In
  // post-norm the body reads x itself, so it must write only to its output, which is scratch.out.
  const float* in = x.data();
  if (pre_norm) {
    ensure(scratch.normed, size);
    layer_norm(x.data(), rows, d, norm.gamma.data(), norm.beta.data(), epsilon, scratch.normed.data());
    in = scratch.normed.data();
  }
  // The body may use scratch.context, scores and hidden, but not out or normed, which this
  // function holds during the call.
  body(in, scratch.out.data());
  for (std::size_t i = 0; i < size; ++i) x[i] += scratch.out[i];
  if (!pre_norm) layer_norm(x.data(), rows, d, norm.gamma.data(), norm.beta.data(), epsilon, x.data());
}

void apply_linear(MatmulKind kind, const LinearWeights& w, const float* in, std::size_t rows, float* out) {
  // An empty bias vector stands for no bias and becomes nullptr for linear.
  linear(kind, in, static_cast<int>(rows), w.in, w.weight->data(), w.bias.empty() ? nullptr : w.bias.data(), w.out,
         out);
}

void feed_forward(MatmulKind kind, const FeedForwardWeights& w, Activation activation, const float* in,
                  std::size_t rows, float* out, Scratch& scratch) {
  // The hidden layer is rows × inner.out wide, for example rows × 2048 for an inner width of 2048,
  // and is activated in place before the outer projection.
  ensure(scratch.hidden, rows * w.inner.out);
  apply_linear(kind, w.inner, in, rows, scratch.hidden.data());
  activate(activation, scratch.hidden.data(), rows * w.inner.out);
  apply_linear(kind, w.outer, scratch.hidden.data(), rows, out);
}

// Attention of one query row over `count` key rows for every head: keys and values of key
// row j start at key_row(j) and value_row(j) (head h at offset h·dh).
template <class KeyRow, class ValueRow>
void attend_row(const float* query, int d, int heads, int count, KeyRow key_row, ValueRow value_row, float* out,
                std::vector<float>& scores) {
  const int dh = d / heads;
  // For example, d = 512 and 8 heads give dh = 64 and a scale of 0.125 on each query-key dot
  // product.
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  // The scores buffer is reused for every head; count is at least 1 for every caller, so softmax
  // always sees a non-empty row.
  ensure(scores, static_cast<std::size_t>(count));
  for (int h = 0; h < heads; ++h) {
    const float* q = query + h * dh;
    for (int j = 0; j < count; ++j) {
      const float* k = key_row(j) + h * dh;
      float dot = 0.0f;
      for (int i = 0; i < dh; ++i) dot += q[i] * k[i];
      scores[j] = dot * scale;
    }
    softmax(scores.data(), count);
    float* o = out + h * dh;
    for (int i = 0; i < dh; ++i) o[i] = 0.0f;
    for (int j = 0; j < count; ++j) {
      const float* v = value_row(j) + h * dh;
      const float p = scores[j];
      for (int i = 0; i < dh; ++i) o[i] += p * v[i];
    }
  }
}

}  // namespace

Result<EncodedBatch, std::string> Transformer::encode(const std::vector<std::vector<std::uint32_t>>& sentences) const {
  const TransformerWeights& w = *weights_;
  const int d = w.d_model;
  EncodedBatch out;
  // Offsets are running sums of the sentence lengths. For example, sentences of 3 and 5 tokens
  // give {0, 3, 8} and 8 rows in all.
  out.offsets.reserve(sentences.size() + 1);
  out.offsets.push_back(0);
  for (const auto& sentence : sentences) {
    // An empty sentence is refused, so every sentence owns at least one row and its attention
    // softmax is never empty.
    if (sentence.empty()) return fail(std::string("an input sentence is empty"));
    out.offsets.push_back(out.offsets.back() + static_cast<int>(sentence.size()));
  }
  const std::size_t rows = static_cast<std::size_t>(out.offsets.back());
  std::vector<float>& x = out.rows;
  x.assign(rows * d, 0.0f);
  std::size_t row = 0;
  for (const auto& sentence : sentences) {
    for (std::size_t p = 0; p < sentence.size(); ++p, ++row) {
      if (sentence[p] >= static_cast<std::uint32_t>(w.vocabulary)) return fail(std::string("a token id is outside the vocabulary"));
      embed(w.encoder, d, sentence[p], x.data() + row * d);
      // The position index restarts at 0 for every sentence because rows are packed without
      // padding.
      YARNO_TRY(add_position(w.encoder, d, static_cast<int>(p), x.data() + row * d));
    }
  }
  if (w.encoder.embedding_norm) {
    layer_norm(x.data(), rows, d, w.encoder.embedding_norm->gamma.data(), w.encoder.embedding_norm->beta.data(),
               w.epsilon, x.data());
  }

  Scratch scratch;
  // Each row of qkv holds its query, key and value one after another, so the row stride is 3d,
  // with keys at offset d and values at offset 2d.
  std::vector<float> qkv(rows * 3 * d);
  const int heads = w.encoder.heads;
  const int dh = d / heads;
  for (const auto& layer : w.encoder_layers) {
    residual(x, rows, d, layer.attention.norm, w.encoder.pre_norm, w.epsilon, scratch, [&](const float* in, float* o) {
      apply_linear(matmul_, layer.attention.qkv, in, rows, qkv.data());
      ensure(scratch.context, rows * d);
      // Attention is computed one sentence block at a time, which keeps each row to its own
      // sentence without a mask. The blocks together cover every row, so context is fully written.
      for (std::size_t s = 0; s + 1 < out.offsets.size(); ++s) {
        const int first = out.offsets[s];
        const int length = out.offsets[s + 1] - first;
        ensure(scratch.scores, static_cast<std::size_t>(length) * length);
        const float* base = qkv.data() + static_cast<std::size_t>(first) * 3 * d;
        for (int h = 0; h < heads; ++h) {
          // scores = Q·Kᵀ / √dh for head h, a length × length matrix. Both operands step through
          // qkv with stride 3d and start at the head's column h·dh.
          gemm(matmul_, true, length, length, dh, 1.0f / std::sqrt(static_cast<float>(dh)), base + h * dh, 3 * d,
               base + d + h * dh, 3 * d, scratch.scores.data(), length);
          for (int i = 0; i < length; ++i) softmax(scratch.scores.data() + static_cast<std::size_t>(i) * length, length);
          // Probabilities × V fill head h's columns of the sentence's context rows, which have a
          // row stride of d.
          gemm(matmul_, false, length, dh, length, 1.0f, scratch.scores.data(), length, base + 2 * d + h * dh, 3 * d,
               scratch.context.data() + static_cast<std::size_t>(first) * d + h * dh, d);
        }
      }
      apply_linear(matmul_, layer.attention.out, scratch.context.data(), rows, o);
    });
    residual(x, rows, d, layer.ffn.norm, w.encoder.pre_norm, w.epsilon, scratch, [&](const float* in, float* o) {
      feed_forward(matmul_, layer.ffn, w.encoder.activation, in, rows, o, scratch);
    });
  }
  if (w.encoder.output_norm) {
    layer_norm(x.data(), rows, d, w.encoder.output_norm->gamma.data(), w.encoder.output_norm->beta.data(), w.epsilon,
               x.data());
  }
  return out;
}

Transformer::DecoderState Transformer::start_decoding(const EncodedBatch& encoded) const {
  const TransformerWeights& w = *weights_;
  DecoderState state;
  // The offsets are copied so that each decode step can find the encoder rows of a row's sentence.
  state.memory_offsets_ = encoded.offsets;
  const std::size_t rows = static_cast<std::size_t>(encoded.offsets.back());
  for (const auto& layer : w.decoder_layers) {
    // The cross-attention keys and values depend only on the encoder output, so they are projected
    // once per decoder layer here instead of at every step.
    std::vector<float> key_values(rows * 2 * w.d_model);
    apply_linear(matmul_, layer.attention.key_value, encoded.rows.data(), rows, key_values.data());
    state.memory_key_values_.push_back(std::move(key_values));
  }
  return state;
}

Result<void, std::string> Transformer::decode_step(DecoderState& state, std::span<const DecoderRow> rows,
                                                   std::vector<float>& logits) const {
  const TransformerWeights& w = *weights_;
  const int d = w.d_model;
  // The step number is the number of steps already run and is also the position used for every row
  // in this call.
  const int step = state.steps();
  const std::size_t count = rows.size();
  const int sentences = static_cast<int>(state.memory_offsets_.size()) - 1;

  std::vector<int> parents(count);
  for (std::size_t r = 0; r < count; ++r) {
    const auto& row = rows[r];
    // At step 0 every row must have parent −1. Later steps index the previous step's rows, whose
    // count may differ from this step's.
    const bool parent_ok = step == 0 ? row.parent == -1
                                     : row.parent >= 0 && static_cast<std::size_t>(row.parent) < state.parents_.back().size();
    if (!parent_ok || row.sentence < 0 || row.sentence >= sentences ||
        row.token >= static_cast<std::uint32_t>(w.vocabulary)) {
      // All checks, including the position check at 475, happen before the first change to state,
      // so a failing call leaves the state usable for a retry.
      return fail(std::string("a decoder row is out of range"));
    }
    parents[r] = row.parent;
  }

  std::vector<float> x(count * d, 0.0f);
  for (std::size_t r = 0; r < count; ++r) {
    // With start_from_zero_embedding, step 0 rows start from a zero vector and get only the
    // position encoding.
    if (step > 0 || !w.start_from_zero_embedding) embed(w.decoder, d, rows[r].token, x.data() + r * d);
    YARNO_TRY(add_position(w.decoder, d, step, x.data() + r * d));
  }
  if (w.decoder.embedding_norm) {
    layer_norm(x.data(), count, d, w.decoder.embedding_norm->gamma.data(), w.decoder.embedding_norm->beta.data(),
               w.epsilon, x.data());
  }

  // Each row's row index at every step 0..step, following parents back from this step.
  state.parents_.push_back(std::move(parents));
  const int length = step + 1;
  std::vector<int> path(count * length);
  for (std::size_t r = 0; r < count; ++r) {
    int at = static_cast<int>(r);
    for (int s = step; s >= 0; --s) {
      path[r * length + s] = at;
      // Example at step 2: if row 0's parent is 1 and step 1's row 1 has parent 0, the path is {0,
      // 1, 0}. The −1 read at step 0 is never used.
      at = state.parents_[s][at];
    }
  }

  // One slot per layer is added for this step. Earlier steps' slots stay in place, and rows reach
  // them only through path.
  state.step_qkv_.emplace_back(w.decoder_layers.size());
  auto& qkv_now = state.step_qkv_.back();
  Scratch scratch;
  std::vector<float> queries(count * d);
  const int heads = w.decoder.heads;
  for (std::size_t l = 0; l < w.decoder_layers.size(); ++l) {
    const auto& layer = w.decoder_layers[l];
    residual(x, count, d, layer.self_attention.norm, w.decoder.pre_norm, w.epsilon, scratch,
             [&](const float* in, float* o) {
               // This step's keys and values go into the slot before attention, so key(step) is
               // the row's own entry and every row attends over step + 1 positions.
               qkv_now[l].resize(count * 3 * d);
               apply_linear(matmul_, layer.self_attention.qkv, in, count, qkv_now[l].data());
               ensure(scratch.context, count * d);
               for (std::size_t r = 0; r < count; ++r) {
                 const int* at = path.data() + r * length;
                 // Step s's key for this row is the row at[s] of that step, at offset d in its
                 // 3d-wide entry; the value follows at 2d.
                 auto key = [&](int s) { return state.step_qkv_[s][l].data() + static_cast<std::size_t>(at[s]) * 3 * d + d; };
                 auto value = [&](int s) { return key(s) + d; };
                 attend_row(qkv_now[l].data() + r * 3 * d, d, heads, length, key, value,
                            scratch.context.data() + r * d, scratch.scores);
               }
               apply_linear(matmul_, layer.self_attention.out, scratch.context.data(), count, o);
             });
    residual(x, count, d, layer.attention.norm, w.decoder.pre_norm, w.epsilon, scratch,
             [&](const float* in, float* o) {
               apply_linear(matmul_, layer.attention.query, in, count, queries.data());
               ensure(scratch.context, count * d);
               const float* memory = state.memory_key_values_[l].data();
               for (std::size_t r = 0; r < count; ++r) {
                 // A row attends only over the encoder rows of its own sentence, which the stored
                 // offsets give.
                 const int first = state.memory_offsets_[rows[r].sentence];
                 const int size = state.memory_offsets_[rows[r].sentence + 1] - first;
                 // Memory rows are 2d wide, keys first and values after.
                 auto key = [&](int j) { return memory + static_cast<std::size_t>(first + j) * 2 * d; };
                 auto value = [&](int j) { return key(j) + d; };
                 attend_row(queries.data() + r * d, d, heads, size, key, value, scratch.context.data() + r * d,
                            scratch.scores);
               }
               apply_linear(matmul_, layer.attention.out, scratch.context.data(), count, o);
             });
    residual(x, count, d, layer.ffn.norm, w.decoder.pre_norm, w.epsilon, scratch, [&](const float* in, float* o) {
      feed_forward(matmul_, layer.ffn, w.decoder.activation, in, count, o, scratch);
    });
  }
  if (w.decoder.output_norm) {
    layer_norm(x.data(), count, d, w.decoder.output_norm->gamma.data(), w.decoder.output_norm->beta.data(), w.epsilon,
               x.data());
  }
  // Logits hold count × vocabulary values, row r for decoder row r, and are overwritten by the
  // projection.
  logits.resize(count * w.vocabulary);
  apply_linear(matmul_, w.projection, x.data(), count, logits.data());
  return {};
}

}  // namespace yarno::integrations::local_translation
