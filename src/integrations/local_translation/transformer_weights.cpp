// Building the float32 weights of a TransformerSpec model from its model.bin variables.

#include <cmath>
#include <set>
#include <unordered_map>

#include "integrations/local_translation/transformer.hpp"

namespace yarno::integrations::local_translation {

namespace {

// Spec revisions 5 to 7 inclusive are accepted; anything outside is refused before any variable is
// read.
constexpr std::uint32_t kMinSpecRevision = 5;
constexpr std::uint32_t kMaxSpecRevision = 7;

// Variables a conversion writes that change nothing in a forward pass of this engine, and
// flags that must be off.
const std::set<std::string, std::less<>> kIgnored = {
    "encoder/embeddings_merge", "decoder/alignment_layer", "decoder/alignment_heads",
    "decoder/alibi_use_positive_positions", "decoder/scale_alibi"};
// These flags are read as scalars with fallback 0, so an absent flag counts as off.
const std::set<std::string, std::less<>> kMustBeOff = {"encoder/multi_query_attention", "decoder/alibi"};

// Looks variables up, widens them once (aliases share one copy) and remembers what was used,
// so anything left over can be refused.
class Builder {
 public:
  // The builder keeps a reference, so the ModelFile must outlive it.
  explicit Builder(const ModelFile& file) : file_(file) {}

  // has only looks a name up and does not mark it as used, so a variable that is checked but never
  // read still counts as a leftover.
  bool has(const std::string& name) const { return file_.find(name) != nullptr; }

  // The variable, marked as used; nullptr when absent.
  const RawVariable* raw(const std::string& name) { return use(name); }

  // An absent scalar yields the fallback and is not marked as used.
  Result<double, std::string> scalar(const std::string& name, double fallback) {
    const RawVariable* variable = use(name);
    if (variable == nullptr) return fallback;
    return scalar_value(*variable, name);
  }

  // The shape must match exactly, including the rank.
  Result<Weights, std::string> tensor(const std::string& name, std::vector<std::uint32_t> shape) {
    const RawVariable* variable = use(name);
    if (variable == nullptr) return fail("model.bin has no variable '" + name + "'");
    if (variable->shape != shape) return fail("model.bin variable '" + name + "' has " + shape_text(variable->shape) + ", expected " + shape_text(shape));
    // Widened copies are cached by variable address, so a second request that reaches the same
    // variable shares one vector.
    if (auto cached = widened_.find(variable); cached != widened_.end()) return cached->second;
    const RawVariable* scale = nullptr;
    // Only int8 and int16 weights look for a scale variable; float variables are widened without
    // one.
    if (variable->dtype == DType::Int8 || variable->dtype == DType::Int16) scale = find_scale(name);
    YARNO_TRY_ASSIGN(auto values, widen_to_float(*variable, scale, name));
    auto shared = std::make_shared<const std::vector<float>>(std::move(values));
    widened_.emplace(variable, shared);
    return shared;
  }

  Result<std::vector<float>, std::string> vector(const std::string& name, std::uint32_t size) {
    YARNO_TRY_ASSIGN(auto values, tensor(name, {size}));
    // The shared vector is copied out, because norm and bias vectors are held by value.
    return *values;
  }

  Result<LinearWeights, std::string> linear(const std::string& scope, int out, int in) {
    LinearWeights linear{out, in, nullptr, {}};
    YARNO_TRY_ASSIGN(linear.weight, tensor(scope + "/weight", {std::uint32_t(out), std::uint32_t(in)}));
    // Bias is optional; when present it must have exactly out values.
    if (has(scope + "/bias")) {
      YARNO_TRY_ASSIGN(linear.bias, vector(scope + "/bias", std::uint32_t(out)));
    }
    return linear;
  }

  Result<NormWeights, std::string> norm(const std::string& scope, int d) {
    NormWeights norm;
    // If both are absent, the gamma lookup below fails with a "no variable" error.
    if (!has(scope + "/beta") && has(scope + "/gamma")) {
      return fail("model.bin layer norm '" + scope + "' has no beta (RMS norm is not supported)");
    }
    YARNO_TRY_ASSIGN(norm.gamma, vector(scope + "/gamma", std::uint32_t(d)));
    YARNO_TRY_ASSIGN(norm.beta, vector(scope + "/beta", std::uint32_t(d)));
    return norm;
  }

  // Every variable and alias the forward pass did not read, apart from the known harmless
  // ones; the first of them is the error.
  Result<void, std::string> refuse_leftovers() {
    // This runs after every other read. Flags are read first so that they count as used, then the
    // harmless names are marked, and only then is anything unread refused.
    for (const auto& name : kMustBeOff) {
      YARNO_TRY_ASSIGN(double value, scalar(name, 0));
      if (value != 0) return fail("model.bin enables '" + name + "', which this engine does not run");
    }
    for (const auto& name : kIgnored) (void)use(name);
    for (const auto& [name, variable] : file_.variables) {
      if (!used_.contains(name)) return fail("model.bin holds '" + name + "', which this engine does not run");
    }
    // An alias passes when either its own name or its target was read.
    for (const auto& [name, target] : file_.aliases) {
      if (!used_.contains(name) && !used_.contains(target)) {
        return fail("model.bin holds '" + name + "', which this engine does not run");
      }
    }
    return {};
  }

 private:
  const RawVariable* use(const std::string& name) {
    const RawVariable* variable = file_.find(name);
    if (variable == nullptr) return nullptr;
    used_.insert(name);
    // Reading through an alias also marks its target, so the target is not refused as a leftover.
    if (auto alias = file_.aliases.find(name); alias != file_.aliases.end()) used_.insert(alias->second);
    return variable;
  }

  // "<name>_scale", also through the alias of the weight, as the library registers it.
  const RawVariable* find_scale(const std::string& name) {
    // The weight's own name is tried first, then the scale named after the alias target.
    if (const auto* scale = use(name + "_scale")) return scale;
    if (auto alias = file_.aliases.find(name); alias != file_.aliases.end()) return use(alias->second + "_scale");
    return nullptr;
  }

  static std::string shape_text(const std::vector<std::uint32_t>& shape) {
    std::string text = "shape [";
    // For example, {512, 64} gives "shape [512, 64]".
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
  }

  const ModelFile& file_;
  std::set<std::string, std::less<>> used_;
  std::unordered_map<const RawVariable*, Weights> widened_;
};

Result<StackSettings, std::string> stack_settings(Builder& b, const std::string& side, int d) {
  StackSettings stack;
  YARNO_TRY_ASSIGN(double heads, b.scalar(side + "/num_heads", 8));
  // The heads < 1 test comes first, so the modulo never divides by zero. For example, d = 512
  // accepts 8 heads and refuses 0 or 3.
  if (heads < 1 || heads > d || d % static_cast<int>(heads) != 0) {
    return fail("model.bin " + side + " has " + std::to_string(static_cast<long long>(heads)) +
                " attention heads, which do not divide the model width " + std::to_string(d));
  }
  stack.heads = static_cast<int>(heads);
  // An absent flag defaults to pre-norm.
  YARNO_TRY_ASSIGN(double pre_norm, b.scalar(side + "/pre_norm", 1));
  stack.pre_norm = pre_norm != 0;
  YARNO_TRY_ASSIGN(double activation, b.scalar(side + "/activation", 0));
  // Only whole values from 0 to 4, the ids of Activation, are accepted.
  if (activation < 0 || activation > static_cast<double>(Activation::GeluSigmoid) ||
      activation != std::floor(activation)) {
    return fail("model.bin " + side + " uses an activation this engine does not run");
  }
  stack.activation = static_cast<Activation>(static_cast<int>(activation));

  // The scale is an int8 flag (√d when set) or a stored float (none when 1), as the library
  // reads it; older conversions name it under the embeddings.
  std::string scale_name = side + "/scale_embeddings";
  if (!b.has(scale_name)) scale_name = side + "/embeddings/multiply_by_sqrt_depth";
  // The default scale is √d, about 22.63 for d = 512. A stored int8 flag of 0 or a stored float of
  // 1 turns it into 0, meaning none.
  stack.embedding_scale = std::sqrt(static_cast<float>(d));
  if (const RawVariable* scale = b.raw(scale_name)) {
    YARNO_TRY_ASSIGN(double value, scalar_value(*scale, scale_name));
    if (scale->dtype == DType::Int8) {
      if (value == 0) stack.embedding_scale = 0;
    } else {
      stack.embedding_scale = value == 1 ? 0.0f : static_cast<float>(value);
    }
  }
  // Each optional norm is built only when its gamma exists; a gamma without beta then fails as an
  // RMS norm.
  if (b.has(side + "/layernorm_embedding/gamma")) {
    YARNO_TRY_ASSIGN(auto norm, b.norm(side + "/layernorm_embedding", d));
    stack.embedding_norm = std::move(norm);
  }
  if (b.has(side + "/layer_norm/gamma")) {
    YARNO_TRY_ASSIGN(auto norm, b.norm(side + "/layer_norm", d));
    stack.output_norm = std::move(norm);
  }
  return stack;
}

Result<SelfAttentionWeights, std::string> self_attention(Builder& b, const std::string& scope, int d) {
  SelfAttentionWeights w;
  YARNO_TRY_ASSIGN(w.norm, b.norm(scope + "/layer_norm", d));
  YARNO_TRY_ASSIGN(w.qkv, b.linear(scope + "/linear_0", 3 * d, d));
  YARNO_TRY_ASSIGN(w.out, b.linear(scope + "/linear_1", d, d));
  return w;
}

Result<FeedForwardWeights, std::string> feed_forward(Builder& b, const std::string& scope, int d,
                                                     const RawVariable* inner) {
  FeedForwardWeights w;
  // The inner width comes from the stored shape [hidden, d] and must lie between 1 and 2^20.
  if (inner == nullptr || inner->shape.size() != 2 || inner->shape[1] != std::uint32_t(d) || inner->shape[0] == 0 ||
      inner->shape[0] > (1u << 20)) {
    return fail("model.bin '" + scope + "/linear_0/weight' is missing or not of shape [inner, " +
                std::to_string(d) + "]");
  }
  const int hidden = static_cast<int>(inner->shape[0]);
  YARNO_TRY_ASSIGN(w.norm, b.norm(scope + "/layer_norm", d));
  YARNO_TRY_ASSIGN(w.inner, b.linear(scope + "/linear_0", hidden, d));
  YARNO_TRY_ASSIGN(w.outer, b.linear(scope + "/linear_1", d, hidden));
  return w;
}

}  // namespace

Result<TransformerWeights, std::string> build_transformer(const ModelFile& file, std::optional<float> epsilon) {
  if (file.spec_name != "TransformerSpec") {
    return fail("model.bin holds a '" + file.spec_name + "' model, not a Transformer encoder-decoder");
  }
  if (file.spec_revision > kMaxSpecRevision) {
    return fail("model.bin has spec revision " + std::to_string(file.spec_revision) +
                ", newer than the supported revision " + std::to_string(kMaxSpecRevision));
  }
  if (file.spec_revision < kMinSpecRevision) {
    return fail("model.bin has spec revision " + std::to_string(file.spec_revision) +
                ", older than this engine reads; convert the model again");
  }
  Builder b(file);
  TransformerWeights w;
  w.epsilon = epsilon.value_or(1e-5f);

  const RawVariable* decoder_embeddings = file.find("decoder/embeddings/weight");
  // Width and vocabulary are taken from the decoder embeddings. The width must be even and at
  // least 4 for the computed sinusoid's halves.
  if (decoder_embeddings == nullptr || decoder_embeddings->shape.size() != 2 || decoder_embeddings->shape[0] == 0 ||
      decoder_embeddings->shape[1] < 4 || decoder_embeddings->shape[1] > 16384 ||
      decoder_embeddings->shape[1] % 2 != 0) {
    return fail(std::string("model.bin has no 'decoder/embeddings/weight' of shape [vocabulary, even width]"));
  }
  const auto vocabulary = decoder_embeddings->shape[0];
  const auto d = static_cast<int>(decoder_embeddings->shape[1]);
  if (vocabulary > kMaxVariables * 100u) return fail(std::string("model.bin's vocabulary is too large"));
  w.vocabulary = static_cast<int>(vocabulary);
  w.d_model = d;

  std::string encoder_embeddings = "encoder/embeddings/weight";
  // The older name embeddings_0 is used when the plain name is absent; an embeddings_1 means
  // source features, which are refused.
  if (!b.has(encoder_embeddings)) encoder_embeddings = "encoder/embeddings_0/weight";
  if (b.has("encoder/embeddings_1/weight")) {
    return fail(std::string("model.bin has several source embeddings (source features), which this engine does not run"));
  }

  for (auto* side : {"encoder", "decoder"}) {
    YARNO_TRY_ASSIGN(auto stack, stack_settings(b, side, d));
    const std::string embeddings = std::string(side) == "encoder" ? encoder_embeddings : "decoder/embeddings/weight";
    // Both sides must use the same vocabulary and width, so encoder embeddings of a different
    // shape fail here.
    YARNO_TRY_ASSIGN(stack.embeddings, b.tensor(embeddings, {vocabulary, std::uint32_t(d)}));
    const std::string positions = std::string(side) + "/position_encodings/encodings";
    if (const RawVariable* table = file.find(positions)) {
      // The table's shape is checked here to give its own error; any row count is accepted, and
      // encode or decode_step fail when a position exceeds it.
      if (table->shape.size() != 2 || table->shape[1] != std::uint32_t(d)) {
        return fail("model.bin '" + positions + "' is not of shape [positions, " + std::to_string(d) + "]");
      }
      YARNO_TRY_ASSIGN(auto values, b.tensor(positions, table->shape));
      stack.positions = *values;
    }
    (std::string(side) == "encoder" ? w.encoder : w.decoder) = std::move(stack);
  }

  // Layers are read from index 0 until an index has neither feed-forward nor self-attention
  // weights. Layers after a gap are never read, so refuse_leftovers refuses them.
  for (int i = 0;; ++i) {
    const std::string scope = "encoder/layer_" + std::to_string(i);
    const RawVariable* inner = file.find(scope + "/ffn/linear_0/weight");
    // If only one of the two is present, the layer is still built and fails on its missing
    // variable.
    if (inner == nullptr && !b.has(scope + "/self_attention/linear_0/weight")) break;
    EncoderLayerWeights layer;
    YARNO_TRY_ASSIGN(layer.attention, self_attention(b, scope + "/self_attention", d));
    YARNO_TRY_ASSIGN(layer.ffn, feed_forward(b, scope + "/ffn", d, inner));
    w.encoder_layers.push_back(std::move(layer));
  }
  for (int i = 0;; ++i) {
    const std::string scope = "decoder/layer_" + std::to_string(i);
    const RawVariable* inner = file.find(scope + "/ffn/linear_0/weight");
    if (inner == nullptr && !b.has(scope + "/self_attention/linear_0/weight")) break;
    DecoderLayerWeights layer;
    YARNO_TRY_ASSIGN(layer.self_attention, self_attention(b, scope + "/self_attention", d));
    YARNO_TRY_ASSIGN(layer.attention.norm, b.norm(scope + "/attention/layer_norm", d));
    YARNO_TRY_ASSIGN(layer.attention.query, b.linear(scope + "/attention/linear_0", d, d));
    YARNO_TRY_ASSIGN(layer.attention.key_value, b.linear(scope + "/attention/linear_1", 2 * d, d));
    YARNO_TRY_ASSIGN(layer.attention.out, b.linear(scope + "/attention/linear_2", d, d));
    YARNO_TRY_ASSIGN(layer.ffn, feed_forward(b, scope + "/ffn", d, inner));
    w.decoder_layers.push_back(std::move(layer));
  }
  if (w.encoder_layers.empty()) return fail(std::string("model.bin has no encoder layer"));
  if (w.decoder_layers.empty()) return fail(std::string("model.bin has no decoder layer"));

  // The projection maps d to vocabulary values; its bias is optional.
  YARNO_TRY_ASSIGN(w.projection, b.linear("decoder/projection", w.vocabulary, d));
  YARNO_TRY_ASSIGN(double zero_start, b.scalar("decoder/start_from_zero_embedding", 0));
  w.start_from_zero_embedding = zero_start != 0;
  // Leftovers are checked last, after every read, so any variable left unread makes the build
  // fail.
  YARNO_TRY(b.refuse_leftovers());
  return w;
}

}  // namespace yarno::integrations::local_translation
