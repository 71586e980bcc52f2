#pragma once
// Hand-made CTranslate2 model files for the reader's tests: model.bin bytes written the way
// the converter writes them, and a complete tiny Transformer (d 4, 2 heads, 1+1 layers,
// vocabulary 6) whose variables a test can drop, reshape or add to. Header-only, so the
// AddressSanitizer run of the reader's tests compiles it without the rest of the suite.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yarno::testing {

struct Ct2Variable {
  std::string name;
  std::vector<std::uint32_t> shape;
  std::uint8_t dtype = 0;  // 0 float32, 1 int8, 2 int16, 3 int32, 4 float16, 5 bfloat16
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> declared_bytes;  // written instead of data.size()
};

struct Ct2File {
  std::uint32_t binary_version = 6;
  std::string spec = "TransformerSpec";
  std::uint32_t revision = 7;
  std::vector<Ct2Variable> variables;
  std::vector<std::pair<std::string, std::string>> aliases;
};

class ByteWriter {
 public:
  template <class T>
  void value(T v) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
  }
  void text(const std::string& s) {
    value(static_cast<std::uint16_t>(s.size() + 1));
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  std::vector<std::uint8_t> bytes;
};

// Also answers where each section starts, for truncation tests: "header", "variable <i>
// name", "… shape", "… data", "aliases".
inline std::vector<std::uint8_t> ct2_model_bin(const Ct2File& file,
                                               std::vector<std::pair<std::string, std::size_t>>* sections = nullptr) {
  ByteWriter w;
  auto mark = [&](std::string what) {
    if (sections) sections->emplace_back(std::move(what), w.bytes.size());
  };
  mark("binary version");
  w.value(file.binary_version);
  mark("spec name");
  w.text(file.spec);
  mark("spec revision");
  w.value(file.revision);
  mark("variable count");
  w.value(static_cast<std::uint32_t>(file.variables.size()));
  for (std::size_t i = 0; i < file.variables.size(); ++i) {
    const auto& v = file.variables[i];
    const std::string at = "variable " + std::to_string(i) + " ";
    mark(at + "name");
    w.text(v.name);
    mark(at + "rank");
    w.value(static_cast<std::uint8_t>(v.shape.size()));
    mark(at + "shape");
    for (auto dim : v.shape) w.value(dim);
    mark(at + "dtype");
    w.value(v.dtype);
    mark(at + "byte size");
    w.value(v.declared_bytes.value_or(static_cast<std::uint32_t>(v.data.size())));
    mark(at + "data");
    w.bytes.insert(w.bytes.end(), v.data.begin(), v.data.end());
  }
  mark("alias count");
  w.value(static_cast<std::uint32_t>(file.aliases.size()));
  for (const auto& [alias, target] : file.aliases) {
    mark("alias " + alias);
    w.text(alias);
    w.text(target);
  }
  return w.bytes;
}

inline Ct2Variable ct2_floats(std::string name, std::vector<std::uint32_t> shape, float fill = 0.5f) {
  std::size_t count = 1;
  for (auto d : shape) count *= d;
  Ct2Variable v{std::move(name), std::move(shape), 0, std::vector<std::uint8_t>(count * 4), std::nullopt};
  for (std::size_t i = 0; i < count; ++i) {
    // Small distinct values so a wrong layout shows.
    const float value = fill + 0.01f * static_cast<float>(i % 7);
    std::memcpy(v.data.data() + 4 * i, &value, 4);
  }
  return v;
}

template <class T>
Ct2Variable ct2_scalar(std::string name, std::uint8_t dtype, T value) {
  Ct2Variable v{std::move(name), {}, dtype, std::vector<std::uint8_t>(sizeof(T)), std::nullopt};
  std::memcpy(v.data.data(), &value, sizeof(T));
  return v;
}

// A complete tiny model in the layout of an OPUS-MT conversion: post-norm, Swish, shared
// embeddings (the projection and the source embeddings are aliases of the decoder's).
inline Ct2File ct2_tiny_transformer() {
  constexpr std::uint32_t d = 4, ff = 8, vocabulary = 6;
  Ct2File file;
  auto& vs = file.variables;
  auto linear = [&](const std::string& scope, std::uint32_t out, std::uint32_t in) {
    vs.push_back(ct2_floats(scope + "/weight", {out, in}, 0.1f));
    vs.push_back(ct2_floats(scope + "/bias", {out}, 0.0f));
  };
  auto norm = [&](const std::string& scope) {
    vs.push_back(ct2_floats(scope + "/gamma", {d}, 1.0f));
    vs.push_back(ct2_floats(scope + "/beta", {d}, 0.0f));
  };
  for (std::string side : {"encoder", "decoder"}) {
    vs.push_back(ct2_scalar<std::int16_t>(side + "/num_heads", 2, 2));
    vs.push_back(ct2_scalar<std::int8_t>(side + "/pre_norm", 1, 0));
    vs.push_back(ct2_scalar<std::int8_t>(side + "/activation", 1, 2));
    vs.push_back(ct2_scalar<std::int8_t>(side + "/scale_embeddings", 1, 1));
    const std::string layer = side + "/layer_0";
    norm(layer + "/self_attention/layer_norm");
    linear(layer + "/self_attention/linear_0", 3 * d, d);
    linear(layer + "/self_attention/linear_1", d, d);
    if (side == "decoder") {
      norm(layer + "/attention/layer_norm");
      linear(layer + "/attention/linear_0", d, d);
      linear(layer + "/attention/linear_1", 2 * d, d);
      linear(layer + "/attention/linear_2", d, d);
    }
    norm(layer + "/ffn/layer_norm");
    linear(layer + "/ffn/linear_0", ff, d);
    linear(layer + "/ffn/linear_1", d, ff);
  }
  vs.push_back(ct2_floats("decoder/position_encodings/encodings", {64, d}, 0.0f));
  vs.push_back(ct2_floats("decoder/embeddings/weight", {vocabulary, d}, 0.2f));
  vs.push_back(ct2_floats("decoder/projection/bias", {vocabulary}, 0.0f));
  vs.push_back(ct2_scalar<std::int8_t>("decoder/start_from_zero_embedding", 1, 1));
  file.aliases = {{"decoder/projection/weight", "decoder/embeddings/weight"},
                  {"encoder/embeddings_0/weight", "decoder/embeddings/weight"},
                  {"encoder/position_encodings/encodings", "decoder/position_encodings/encodings"}};
  return file;
}

inline const char* ct2_tiny_config() {
  return R"({"add_source_bos": false, "add_source_eos": true, "bos_token": "<s>",
             "decoder_start_token": "<s>", "eos_token": "</s>", "layer_norm_epsilon": null,
             "unk_token": "<unk>"})";
}

inline const char* ct2_tiny_vocabulary() { return R"(["</s>", "<unk>", "▁a", "▁b", "c", "<pad>"])"; }

}  // namespace yarno::testing
