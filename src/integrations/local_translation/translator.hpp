#pragma once
// A loaded CTranslate2-format translation model: model.bin, config.json and
// shared_vocabulary.json read from one folder, checked against each other, and translated
// batch by batch on the CPU with beam search. Blocking; a loaded translator is immutable, but
// the matrix-product thread count is process-wide, so translations run one at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "integrations/local_translation/beam_search.hpp"
#include "integrations/local_translation/model_config.hpp"
#include "integrations/local_translation/transformer.hpp"

namespace yarno::integrations::local_translation {

struct EngineOptions {
  // Matrix-product threads; 0: the processors of the process's affinity mask, at most 4
  // (2 when the mask cannot be read).
  int threads = 0;
  MatmulKind matmul = MatmulKind::Blas;
};

// The translation options the service uses are these defaults; the benchmark changes the
// beam and lengths.
struct TranslationOptions {
  int beam_size = 2;
  std::size_t max_input_length = 1024;
  int max_decoding_length = 256;
  int min_decoding_length = 1;
};

// The processors the process may run on, at most 4; 2 when that cannot be read.
int default_engine_threads();

class Translator {
 public:
  // Reads and checks the three model files. Errors name the file and what is wrong.
  static Result<std::unique_ptr<Translator>, std::string> load(const std::filesystem::path& model_dir,
                                                               EngineOptions options = {});
  // The same over files already in memory (tests, fuzzing).
  static Result<std::unique_ptr<Translator>, std::string> from_parts(std::span<const std::uint8_t> model_bin,
                                                                     std::string_view config_json,
                                                                     std::string_view vocabulary_json,
                                                                     EngineOptions options = {});

  // Token texts in, token texts out (the end token not returned). Source tokens not in the
  // vocabulary read as the unknown token; the config's source BOS and EOS are added (EOS only
  // when the tokens do not already end with it) and the input is cut to max_input_length
  // keeping the end token last. A sentence with nothing but special tokens translates to
  // nothing.
  Result<std::vector<std::vector<std::string>>, std::string> translate_batch(
      const std::vector<std::vector<std::string>>& source, const TranslationOptions& options = {}) const;

  // The same on token ids.
  Result<std::vector<std::vector<std::uint32_t>>, std::string> translate_ids(
      const std::vector<std::vector<std::uint32_t>>& source, const TranslationOptions& options = {}) const;

  // The encoder input for one source sentence (special tokens added, cut to the limit).
  std::vector<std::uint32_t> source_ids(const std::vector<std::uint32_t>& tokens, std::size_t max_input_length) const;
  // The encoder output and the first decoder step's log-probabilities for prepared ids.
  Result<std::vector<float>, std::string> encoder_output(const std::vector<std::uint32_t>& ids) const;
  Result<std::vector<float>, std::string> first_step_log_probs(const std::vector<std::uint32_t>& ids) const;

  const Vocabulary& vocabulary() const { return vocabulary_; }
  const TransformerWeights& weights() const { return transformer_.weights(); }
  int threads() const { return threads_; }

 private:
  Translator(Vocabulary vocabulary, ModelConfig config, Transformer transformer, int threads);

  Vocabulary vocabulary_;
  ModelConfig config_;
  Transformer transformer_;
  int threads_;
  std::uint32_t unk_id_ = 0;
  std::uint32_t eos_id_ = 0;
  std::uint32_t start_id_ = 0;
  std::optional<std::uint32_t> bos_id_;
};

}  // namespace yarno::integrations::local_translation
