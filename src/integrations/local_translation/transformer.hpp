#pragma once
// The Transformer encoder-decoder of a CTranslate2 "TransformerSpec" model as OPUS-MT
// conversions use it: post-norm (or pre-norm), fused query-key-value and key-value
// projections, embeddings scaled by √d (or the stored scale), the stored position table (or
// the library's computed sinusoid), ReLU, Swish or a GELU, and an output projection with
// bias. Weights are widened to float32 when the model is built; anything else in the file is
// refused at build time. Forward passes run on the calling thread plus the matrix-product
// threads; a built model is immutable and may be shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "integrations/local_translation/model_file.hpp"
#include "integrations/local_translation/tensor_math.hpp"

namespace yarno::integrations::local_translation {

using Weights = std::shared_ptr<const std::vector<float>>;

struct LinearWeights {
  int out = 0;
  int in = 0;
  Weights weight;           // out × in
  std::vector<float> bias;  // out values, or empty for none
};

struct NormWeights {
  std::vector<float> gamma;
  std::vector<float> beta;
};

struct SelfAttentionWeights {
  NormWeights norm;
  LinearWeights qkv;  // 3d × d: queries, keys, values
  LinearWeights out;
};

struct CrossAttentionWeights {
  NormWeights norm;
  LinearWeights query;      // d × d
  LinearWeights key_value;  // 2d × d: keys, values
  LinearWeights out;
};

struct FeedForwardWeights {
  NormWeights norm;
  LinearWeights inner;
  LinearWeights outer;
};

struct EncoderLayerWeights {
  SelfAttentionWeights attention;
  FeedForwardWeights ffn;
};

struct DecoderLayerWeights {
  SelfAttentionWeights self_attention;
  CrossAttentionWeights attention;
  FeedForwardWeights ffn;
};

// What the encoder and the decoder each declare for themselves.
struct StackSettings {
  int heads = 8;
  bool pre_norm = true;
  Activation activation = Activation::Relu;
  Weights embeddings;          // vocabulary × d
  float embedding_scale = 0;   // 0: no scaling
  std::vector<float> positions;  // rows × d, or empty: computed sinusoid
  std::optional<NormWeights> embedding_norm;
  std::optional<NormWeights> output_norm;
};

struct TransformerWeights {
  int d_model = 0;
  int vocabulary = 0;
  float epsilon = 1e-5f;
  StackSettings encoder;
  StackSettings decoder;
  std::vector<EncoderLayerWeights> encoder_layers;
  std::vector<DecoderLayerWeights> decoder_layers;
  LinearWeights projection;
  bool start_from_zero_embedding = false;
};

// Checks the model kind name and revision, every weight's presence, dtype and shape, and refuses
// variables this engine does not run. `epsilon` is config.json's layer-norm epsilon.
Result<TransformerWeights, std::string> build_transformer(const ModelFile& file, std::optional<float> epsilon);

// The encoder's output for a batch of sentences, their rows packed one after another.
struct EncodedBatch {
  std::vector<int> offsets;  // sentence i owns rows offsets[i] .. offsets[i + 1]
  std::vector<float> rows;   // (offsets.back()) × d
};

// One decoder row of a step: the token it reads, the sentence it translates and the row of
// the previous step it continues (-1 at step 0).
struct DecoderRow {
  std::uint32_t token = 0;
  int sentence = 0;
  int parent = -1;
};

class Transformer {
 public:
  Transformer(std::shared_ptr<const TransformerWeights> weights, MatmulKind matmul)
      : weights_(std::move(weights)), matmul_(matmul) {}

  const TransformerWeights& weights() const { return *weights_; }

  // Fails when a sentence is empty, holds an id outside the vocabulary or is longer than the
  // stored position table.
  Result<EncodedBatch, std::string> encode(const std::vector<std::vector<std::uint32_t>>& sentences) const;

  // The decoder's keys and values: the encoder output projected once per layer, and every
  // earlier step's own keys and values, which rows reach through their parents.
  class DecoderState {
   public:
    int steps() const { return static_cast<int>(parents_.size()); }

   private:
    friend class Transformer;
    std::vector<int> memory_offsets_;
    std::vector<std::vector<float>> memory_key_values_;  // per layer: rows × 2d
    std::vector<std::vector<std::vector<float>>> step_qkv_;  // per step, per layer: rows × 3d
    std::vector<std::vector<int>> parents_;                  // per step: each row's parent
  };

  DecoderState start_decoding(const EncodedBatch& encoded) const;

  // Runs step `state.steps()` for `rows` and writes rows × vocabulary logits.
  Result<void, std::string> decode_step(DecoderState& state, std::span<const DecoderRow> rows, std::vector<float>& logits) const;

 private:
  std::shared_ptr<const TransformerWeights> weights_;
  MatmulKind matmul_;
};

}  // namespace yarno::integrations::local_translation
