/*
 * Loads a CTranslate2-format model and translates with it. `load` reads model.bin, config.json and
 * shared_vocabulary.json, each size-checked before reading, and `from_parts` parses them and
 * checks the vocabulary size, the unknown and end tokens and the decoder start token. The
 * constructor relies on those checks when it resolves the special token ids. `translate_batch`
 * maps token texts to ids. `translate_ids` drops sentences made only of special tokens, prepares
 * encoder input with `source_ids`, encodes the batch and runs beam search through `DecoderScorer`.
 * Every path that runs the transformer first sets the process-wide matmul thread count.
 */
#include "integrations/local_translation/translator.hpp"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <limits>

namespace yarno::integrations::local_translation {

namespace {

// The whole file, refused above `limit` bytes before anything is read.
Result<std::string, std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  const std::string name = path.filename().string();
  if (error) return fail(name + " cannot be read");
  if (size > limit) return fail(name + " is larger than this engine reads");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(name + " cannot be opened");
  // The buffer is sized from the earlier size query. A file truncated after that query reads fewer
  // bytes, so `gcount` falls short and the call fails instead of returning trailing zeros.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return fail(name + " changed while it was read");
  return bytes;
}

// Feeds beam search one decoder step at a time: the vocabulary size comes from the weights, and
// logits from `decode_step` over the shared decoder state. It holds only references, so the
// transformer and state must outlive it.
class DecoderScorer final : public StepScorer {
 public:
  DecoderScorer(const Transformer& transformer, Transformer::DecoderState& state)
      : transformer_(transformer), state_(state) {}
  int vocabulary_size() const override { return transformer_.weights().vocabulary; }
  Result<void, std::string> logits(std::span<const DecoderRow> rows, std::vector<float>& out) override {
    return transformer_.decode_step(state_, rows, out);
  }

 private:
  const Transformer& transformer_;
  Transformer::DecoderState& state_;
};

}  // namespace

int default_engine_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // pid 0 queries the calling thread. A failed query or a zero count gives 2; otherwise the count
  // is capped at 4, so 8 CPUs give 4 and 3 give 3.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
  const int count = CPU_COUNT(&set);
  if (count < 1) return 2;
  return std::min(count, 4);
}

Translator::Translator(Vocabulary vocabulary, ModelConfig config, Transformer transformer, int threads)
    : vocabulary_(std::move(vocabulary)), config_(std::move(config)), transformer_(std::move(transformer)),
      threads_(threads) {
  // The dereferences are safe only because `from_parts` already checked both tokens and the start
  // token's presence. The constructor is private, so every Translator passes those checks.
  unk_id_ = *vocabulary_.find(config_.unk_token);
  eos_id_ = *vocabulary_.find(config_.eos_token);
  // A start token missing from the vocabulary reads as the unknown token, as in the library
  // (OPUS-MT vocabularies have no "<s>"; their decoder starts from a zero embedding).
  start_id_ = vocabulary_.find(*config_.decoder_start_token).value_or(unk_id_);
  // Stays empty when the vocabulary has no BOS token; `source_ids` and `translate_ids` then never
  // add or strip one.
  bos_id_ = vocabulary_.find(config_.bos_token);
}

Result<std::unique_ptr<Translator>, std::string> Translator::load(const std::filesystem::path& model_dir,
                                                                  EngineOptions options) {
  // Each file is read whole into memory under its own limit; the first failure names the file and
  // stops the load.
  YARNO_TRY_ASSIGN(auto model_bin, read_bounded(model_dir / "model.bin", kMaxModelFileBytes));
  YARNO_TRY_ASSIGN(auto config, read_bounded(model_dir / "config.json", kMaxConfigBytes));
  YARNO_TRY_ASSIGN(auto vocabulary, read_bounded(model_dir / "shared_vocabulary.json", kMaxVocabularyBytes));
  return from_parts(std::span(reinterpret_cast<const std::uint8_t*>(model_bin.data()), model_bin.size()), config,
                    vocabulary, options);
}

Result<std::unique_ptr<Translator>, std::string> Translator::from_parts(std::span<const std::uint8_t> model_bin,
                                                                        std::string_view config_json,
                                                                        std::string_view vocabulary_json,
                                                                        EngineOptions options) {
  YARNO_TRY_ASSIGN(auto config, parse_model_config(config_json));
  YARNO_TRY_ASSIGN(auto vocabulary, Vocabulary::parse(vocabulary_json));
  YARNO_TRY_ASSIGN(auto file, parse_model_file(model_bin));
  YARNO_TRY_ASSIGN(auto weights, build_transformer(file, config.layer_norm_epsilon));
  // Ids index both the vocabulary and the model's output rows, so the counts must be equal: 32001
  // tokens against a 32000-row model is refused.
  if (vocabulary.size() != static_cast<std::size_t>(weights.vocabulary)) {
    return fail("shared_vocabulary.json holds " + std::to_string(vocabulary.size()) + " tokens but the model has " +
                std::to_string(weights.vocabulary));
  }
  for (const auto* token : {&config.unk_token, &config.eos_token}) {
    if (!vocabulary.find(*token)) return fail("shared_vocabulary.json has no \"" + *token + "\" token");
  }
  if (!config.decoder_start_token) {
    return fail(std::string("config.json names no decoder start token; this engine takes no target prefix"));
  }
  // The thread count is fixed at load; a positive option wins, and 0 or a negative value falls
  // back to the affinity mask.
  const int threads = options.threads > 0 ? options.threads : default_engine_threads();
  Transformer transformer(std::make_shared<const TransformerWeights>(std::move(weights)), options.matmul);
  return std::unique_ptr<Translator>(
      new Translator(std::move(vocabulary), std::move(config), std::move(transformer), threads));
}

std::vector<std::uint32_t> Translator::source_ids(const std::vector<std::uint32_t>& tokens,
                                                  std::size_t max_input_length) const {
  std::vector<std::uint32_t> ids;
  ids.reserve(tokens.size() + 2);
  if (config_.add_source_bos && bos_id_) ids.push_back(*bos_id_);
  ids.insert(ids.end(), tokens.begin(), tokens.end());
  // The caller appends "</s>" itself; a model whose config also asks for it gets it once.
  if (config_.add_source_eos && (tokens.empty() || tokens.back() != eos_id_)) ids.push_back(eos_id_);
  // Cutting example: seven ids ending in the end token with a limit of 4 become the first three
  // ids followed by the end token.
  if (max_input_length > 0 && ids.size() > max_input_length) {
    // Keep the end token (and a language code after it) in the last positions.
    if (ids.back() == eos_id_) {
      ids[max_input_length - 1] = eos_id_;
    } else if (ids.size() >= 2 && ids[ids.size() - 2] == eos_id_ && max_input_length >= 2) {
      // With a language code after the end token, a limit of 4 keeps two leading ids, then the end
      // token, then the code.
      ids[max_input_length - 2] = eos_id_;
      ids[max_input_length - 1] = ids.back();
    }
    ids.resize(max_input_length);
  }
  return ids;
}

Result<std::vector<float>, std::string> Translator::encoder_output(const std::vector<std::uint32_t>& ids) const {
  // The thread count is process-wide, so it is set again before each encode in case another
  // translator changed it.
  set_matmul_threads(threads_);
  YARNO_TRY_ASSIGN(auto encoded, transformer_.encode({ids}));
  return std::move(encoded.rows);
}

Result<std::vector<float>, std::string> Translator::first_step_log_probs(const std::vector<std::uint32_t>& ids) const {
  set_matmul_threads(threads_);
  YARNO_TRY_ASSIGN(auto encoded, transformer_.encode({ids}));
  auto state = transformer_.start_decoding(encoded);
  std::vector<float> logits;
  const DecoderRow row{start_id_, 0, -1};
  YARNO_TRY(transformer_.decode_step(state, std::span(&row, 1), logits));
  // Log-softmax with the maximum passed to `log_sum_exp`. For example, logits {1, 1} give a
  // normalizer of 1 + ln 2, and each value becomes −ln 2.
  const float max = *std::max_element(logits.begin(), logits.end());
  const float normalizer = log_sum_exp(logits.data(), static_cast<int>(logits.size()), max);
  for (auto& value : logits) value -= normalizer;
  return logits;
}

Result<std::vector<std::vector<std::uint32_t>>, std::string> Translator::translate_ids(
    const std::vector<std::vector<std::uint32_t>>& source, const TranslationOptions& options) const {
  // Rejects options the search cannot honour; the doubled beam width must also fit within the
  // vocabulary size.
  if (options.beam_size < 1 || options.max_decoding_length < 1 || options.min_decoding_length < 0 ||
      options.min_decoding_length > options.max_decoding_length || options.max_input_length == 0 ||
      2 * options.beam_size > weights().vocabulary) {
    return fail(std::string("the translation options are out of range for this model"));
  }
  std::vector<std::vector<std::uint32_t>> results(source.size());
  std::vector<std::vector<std::uint32_t>> inputs;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Only special tokens: nothing to translate, as the library answers.
    std::size_t length = source[i].size();
    // Counts the content tokens. [bos, a, eos] leaves 1 and is translated; [eos] or [a, eos,
    // code]-style inputs with no content leave 0 and are skipped.
    if (length == 1 && (source[i][0] == eos_id_ || (bos_id_ && source[i][0] == *bos_id_))) length = 0;
    if (length >= 2) {
      if (bos_id_ && source[i].front() == *bos_id_) --length;
      if (source[i].back() == eos_id_) {
        --length;
      } else if (source[i][source[i].size() - 2] == eos_id_) {
        length -= 2;
      }
    }
    if (length == 0) continue;
    for (auto id : source[i]) {
      // Ids are checked before encoding because they index the embedding rows; one bad id fails
      // the whole batch.
      if (id >= vocabulary_.size()) return fail(std::string("a token id is outside the vocabulary"));
    }
    inputs.push_back(source_ids(source[i], options.max_input_length));
    positions.push_back(i);
  }
  // When every sentence was skipped, each result is an empty vector and nothing is encoded.
  if (inputs.empty()) return results;

  set_matmul_threads(threads_);
  YARNO_TRY_ASSIGN(auto encoded, transformer_.encode(inputs));
  auto state = transformer_.start_decoding(encoded);
  DecoderScorer scorer(transformer_, state);
  // Every sentence's decoding begins from the same start token.
  const std::vector<std::uint32_t> starts(inputs.size(), start_id_);
  SearchOptions search{options.beam_size, options.max_decoding_length, options.min_decoding_length};
  YARNO_TRY_ASSIGN(auto best, beam_search(scorer, starts, eos_id_, search));
  // `positions` maps each searched sentence back to its original index; skipped sentences keep
  // their empty result.
  for (std::size_t i = 0; i < positions.size(); ++i) results[positions[i]] = std::move(best[i]);
  return results;
}

Result<std::vector<std::vector<std::string>>, std::string> Translator::translate_batch(
    const std::vector<std::vector<std::string>>& source, const TranslationOptions& options) const {
  std::vector<std::vector<std::uint32_t>> ids(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    ids[i].reserve(source[i].size());
    // Unknown texts become the unknown token's id, so the text path never fails on the vocabulary.
    for (const auto& token : source[i]) ids[i].push_back(vocabulary_.find(token).value_or(unk_id_));
  }
  YARNO_TRY_ASSIGN(auto translated, translate_ids(ids, options));
  std::vector<std::vector<std::string>> out(translated.size());
  for (std::size_t i = 0; i < translated.size(); ++i) {
    // Output ids come from the search over this model's vocabulary and are turned back into token
    // texts.
    for (auto id : translated[i]) out[i].push_back(vocabulary_.token(id));
  }
  return out;
}

}  // namespace yarno::integrations::local_translation
