#pragma once
// Translates one Japanese subtitle line into English on this machine with the model kept in
// one folder. The translator is loaded on the first translation and kept for the life of the
// process; one translation runs at a time and a second caller is turned away at once.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sync.hpp"
#include "integrations/local_translation/model_install.hpp"
#include "integrations/local_translation/translation_factory.hpp"

namespace yarno::integrations::local_translation {

// True when `dir` is a directory holding config.json, model.bin, shared_vocabulary.json,
// source.spm and target.spm as regular files (links followed). Contents are not examined.
bool model_available(const std::filesystem::path& dir);

class LocalTranslationService {
 public:
  LocalTranslationService(std::filesystem::path model_dir, std::shared_ptr<const TranslationFactory> factory,
                          ModelInstallOptions install = {});

  const std::filesystem::path& model_dir() const { return model_dir_; }

  // Blocking: call from the pool. Errors: "invalid local translation request" for a line the
  // subtitle text rules refuse, "local translation model unavailable" without the five files,
  // "local translation engine is busy" while another translation holds the translator and
  // "local translation failed" for a failed load, engine failure or empty result.
  Result<std::string> translate_ja_en_sentence(std::string_view text);

  // Blocking: call from the pool. Succeeds at once when the model is present and its last load
  // did not fail; otherwise installs the build's pinned archive (see model_install.hpp).
  Result<void> install_default_model();

 private:
  std::filesystem::path model_dir_;
  Poisonable<std::unique_ptr<LoadedTranslator>> slot_;
  std::shared_ptr<const TranslationFactory> factory_;
  ModelInstallOptions install_;
  // Set when the last load from the model folder failed, so the installer does not take a
  // damaged model for a usable one.
  std::atomic<bool> last_load_failed_{false};
};

}  // namespace yarno::integrations::local_translation
