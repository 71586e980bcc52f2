#pragma once
// The two JSON files beside `model.bin`: config.json (special tokens, source BOS/EOS,
// layer-norm epsilon) and shared_vocabulary.json (the token list both sides share). Pure:
// works on texts already read; sizes are bounded by the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::local_translation {

inline constexpr std::size_t kMaxConfigBytes = 1 << 20;
inline constexpr std::size_t kMaxVocabularyBytes = 64 << 20;
inline constexpr std::size_t kMaxVocabularySize = 1'000'000;

struct ModelConfig {
  std::string unk_token = "<unk>";
  std::string bos_token = "<s>";
  std::string eos_token = "</s>";
  // None when the model expects the caller to give the first target token.
  std::optional<std::string> decoder_start_token = std::string("<s>");
  bool add_source_bos = false;
  bool add_source_eos = false;
  // None: 1e-5, the library's default for layer norms with a bias.
  std::optional<float> layer_norm_epsilon;
};

// Missing keys keep the defaults above; a key of the wrong type is an error.
Result<ModelConfig, std::string> parse_model_config(std::string_view text);

class Vocabulary {
 public:
  // Tokens in id order; a repeated token keeps its first id, as the library does.
  static Result<Vocabulary, std::string> parse(std::string_view json_text);
  explicit Vocabulary(std::vector<std::string> tokens);

  std::size_t size() const { return tokens_.size(); }
  const std::string& token(std::size_t id) const { return tokens_.at(id); }
  std::optional<std::uint32_t> find(std::string_view token) const;

 private:
  std::vector<std::string> tokens_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

}  // namespace yarno::integrations::local_translation
