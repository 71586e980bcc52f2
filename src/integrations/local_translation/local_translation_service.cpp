/*
 * Translates one subtitle line with a lazily loaded local model. It checks the line, then the
 * model files, then takes the translator slot without waiting. It loads the translator on the
 * first use, translates the normalized text and trims the answer. The last-load flag ties
 * translation to installation: a failed load makes the next install run even though the files are
 * present.
 */
#include "integrations/local_translation/local_translation_service.hpp"

#include <array>
#include <system_error>

#include "core/text.hpp"
#include "japanese/subtitle_text.hpp"

namespace yarno::integrations::local_translation {

namespace {

// All five must be present as regular files for the model to count as available.
constexpr std::array<std::string_view, 5> kModelFiles = {"config.json", "model.bin", "shared_vocabulary.json",
                                                         "source.spm", "target.spm"};

}  // namespace

bool model_available(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error_code overloads make unreadable paths count as absent instead of throwing.
  if (!std::filesystem::is_directory(dir, ec)) return false;
  for (auto name : kModelFiles) {
    if (!std::filesystem::is_regular_file(dir / std::string(name), ec)) return false;
  }
  return true;
}

LocalTranslationService::LocalTranslationService(std::filesystem::path model_dir,
                                                 std::shared_ptr<const TranslationFactory> factory,
                                                 ModelInstallOptions install)
    : model_dir_(std::move(model_dir)), factory_(std::move(factory)), install_(std::move(install)) {}

Result<std::string> LocalTranslationService::translate_ja_en_sentence(std::string_view text) {
  auto parsed = japanese::SubtitleText::parse(text);
  if (!parsed) return AppError::InvalidTranslationRequest;
  if (!model_available(model_dir_)) return AppError::TranslationModelUnavailable;
  // Never waits: an empty guard means the slot is held or poisoned.
  auto guard = slot_.try_lock();
  if (!guard) return slot_.poisoned() ? AppError::TranslationFailed : AppError::TranslationEngineBusy;
  if (factory_ == nullptr) return AppError::TranslationFailed;
  auto& translator = **guard;
  // A null translator means nothing has loaded yet; once set, it is reused by later calls.
  if (translator == nullptr) {
    auto loaded = factory_->load(model_dir_);
    // A successful load that yields a null translator counts as a failure too, and the flag
    // records it for install_default_model.
    if (!loaded || *loaded == nullptr) {
      last_load_failed_.store(true);
      return AppError::TranslationFailed;
    }
    last_load_failed_.store(false);
    translator = std::move(*loaded);
  }
  // The normalized form from the subtitle parser is translated, not the raw input.
  auto translated = factory_->translate(*translator, parsed->normalized);
  if (!translated) return AppError::TranslationFailed;
  std::string result = text::trimmed(*translated);
  // A whitespace-only answer trims to empty and is reported as a failure.
  if (result.empty()) return AppError::TranslationFailed;
  return result;
}

Result<void> LocalTranslationService::install_default_model() {
  // Present files alone are not enough after a failed load; the model is reinstalled then.
  if (model_available(model_dir_) && !last_load_failed_.load()) return {};
  // On install failure the error is returned and the flag is left as it was.
  YARNO_TRY(install_model(model_dir_, install_));
  // The folder holds a new model now; whether it loads is for the next translation to find.
  last_load_failed_.store(false);
  return {};
}

}  // namespace yarno::integrations::local_translation
