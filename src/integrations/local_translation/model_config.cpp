/*
 * Turns the texts of config.json and shared_vocabulary.json into a ModelConfig and a Vocabulary.
 * parse_model_config bounds the size and parses strictly. It then overrides a default only for
 * keys that are present, and a key of the wrong type is an error rather than being ignored.
 * Vocabulary::parse checks the byte size and the token count before copying, and the constructor
 * builds the token-to-id map that find reads.
 */
#include "integrations/local_translation/model_config.hpp"

#include <cmath>

#include "core/json.hpp"

namespace yarno::integrations::local_translation {

namespace {

// An absent key leaves `out` at its default; a present key must be a non-empty string, so null or
// "" is an error here rather than a reset.
Result<void, std::string> read_token(const Json& config, const char* key, std::string& out) {
  auto it = config.find(key);
  if (it == config.end()) return {};
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail(std::string("config.json: \"") + key + "\" is not a token");
  }
  out = it->get<std::string>();
  return {};
}

}  // namespace

Result<ModelConfig, std::string> parse_model_config(std::string_view text) {
  if (text.size() > kMaxConfigBytes) return fail(std::string("config.json is larger than 1 MiB"));
  auto parsed = json::parse_strict(text);
  if (!parsed.ok()) return fail("config.json: " + parsed.error());
  const Json& config = *parsed;
  if (!config.is_object()) return fail(std::string("config.json is not a JSON object"));
  ModelConfig out;
  YARNO_TRY(read_token(config, "unk_token", out.unk_token));
  YARNO_TRY(read_token(config, "bos_token", out.bos_token));
  YARNO_TRY(read_token(config, "eos_token", out.eos_token));
  // Unlike the three tokens above, null is accepted here and clears the default start token.
  if (auto it = config.find("decoder_start_token"); it != config.end()) {
    if (it->is_null()) {
      out.decoder_start_token.reset();
    } else if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
      out.decoder_start_token = it->get<std::string>();
    } else {
      return fail(std::string("config.json: \"decoder_start_token\" is not a token or null"));
    }
  }
  // An absent flag stays false, and a number such as 1 is refused rather than converted.
  for (auto [key, flag] : {std::pair{"add_source_bos", &out.add_source_bos},
                           std::pair{"add_source_eos", &out.add_source_eos}}) {
    auto it = config.find(key);
    if (it == config.end()) continue;
    if (!it->is_boolean()) return fail(std::string("config.json: \"") + key + "\" is not true or false");
    *flag = it->get<bool>();
  }
  // Null counts as missing and leaves the epsilon empty. Otherwise it must lie strictly between 0
  // and 1, so 1e-5 passes while 0, 1, negatives and infinities fail.
  if (auto it = config.find("layer_norm_epsilon"); it != config.end() && !it->is_null()) {
    if (!it->is_number()) return fail(std::string("config.json: \"layer_norm_epsilon\" is not a number"));
    const double epsilon = it->get<double>();
    if (!std::isfinite(epsilon) || epsilon <= 0 || epsilon >= 1) {
      return fail(std::string("config.json: \"layer_norm_epsilon\" is not between 0 and 1"));
    }
    out.layer_norm_epsilon = static_cast<float>(epsilon);
  }
  return out;
}

Vocabulary::Vocabulary(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {
  ids_.reserve(tokens_.size());
  // emplace never overwrites, so a repeated token keeps its first id: for [a, b, a], find("a") is
  // 0 while token(2) is still "a".
  for (std::size_t i = 0; i < tokens_.size(); ++i) ids_.emplace(tokens_[i], static_cast<std::uint32_t>(i));
}

Result<Vocabulary, std::string> Vocabulary::parse(std::string_view json_text) {
  if (json_text.size() > kMaxVocabularyBytes) {
    return fail(std::string("shared_vocabulary.json is larger than 64 MiB"));
  }
  auto parsed = json::parse_strict(json_text);
  if (!parsed.ok()) return fail("shared_vocabulary.json: " + parsed.error());
  if (!parsed->is_array()) return fail(std::string("shared_vocabulary.json is not a JSON array"));
  if (parsed->size() > kMaxVocabularySize) {
    return fail(std::string("shared_vocabulary.json holds more than 1,000,000 tokens"));
  }
  std::vector<std::string> tokens;
  tokens.reserve(parsed->size());
  for (const auto& token : *parsed) {
    if (!token.is_string()) return fail(std::string("shared_vocabulary.json holds a value that is not a text"));
    tokens.push_back(token.get<std::string>());
  }
  return Vocabulary(std::move(tokens));
}

// ids_ is keyed by std::string with the default hash, so the view is copied into a string to look
// it up; an unknown token gives nullopt, not the unk id.
std::optional<std::uint32_t> Vocabulary::find(std::string_view token) const {
  auto it = ids_.find(std::string(token));
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

}  // namespace yarno::integrations::local_translation
