#pragma once
// How the local translation service reaches the translation engine: `load` a translator
// from a model folder, then `translate` one sentence with it. CTranslate2Factory is the one
// real implementation: our own CPU engine for CTranslate2-format models (model.bin,
// config.json, shared_vocabulary.json) with the SentencePiece models source.spm and
// target.spm. Errors are short English sentences for diagnostics; the service turns every one
// of them into its own public error and drops the text.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::local_translation {

// A translator `load` made; each factory translates only with its own.
class LoadedTranslator {
 public:
  virtual ~LoadedTranslator() = default;
};

// Blocking: call from the pool. A loaded translator serves one `translate` at a time.
class TranslationFactory {
 public:
  virtual ~TranslationFactory() = default;
  virtual Result<std::unique_ptr<LoadedTranslator>, std::string> load(const std::filesystem::path& model_dir) const = 0;
  // The translated text, trimmed of white space at both ends (it may be empty).
  virtual Result<std::string, std::string> translate(LoadedTranslator& translator, std::string_view sentence) const = 0;
};

// Stateless. `load` uses the processors of the process's affinity mask (at most 4, else 2)
// for the matrix products; `translate` encodes the sentence with source.spm, appends "</s>",
// translates it alone with beam 2 and the library's other default options, and decodes the
// best hypothesis with target.spm.
class CTranslate2Factory final : public TranslationFactory {
 public:
  Result<std::unique_ptr<LoadedTranslator>, std::string> load(const std::filesystem::path& model_dir) const override;
  Result<std::string, std::string> translate(LoadedTranslator& translator, std::string_view sentence) const override;
};

}  // namespace yarno::integrations::local_translation
