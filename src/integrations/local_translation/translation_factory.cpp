/*
 * Wraps the CPU translation engine and two SentencePiece processors in one loaded object. `load`
 * reads the engine's model folder first, then source.spm and target.spm, each size-checked before
 * SentencePiece parses it. `translate` gets that object back by `dynamic_cast`, encodes the
 * sentence into pieces, appends "</s>", runs it as a one-sentence batch with default options and
 * decodes the first result. Any failing step ends the call with a short English message.
 */
#include "integrations/local_translation/translation_factory.hpp"

#include <sentencepiece_processor.h>

#include "core/text.hpp"
#include "integrations/local_translation/translator.hpp"

namespace yarno::integrations::local_translation {

namespace {

// SentencePiece models are small; a larger file is not one.
constexpr std::uintmax_t kMaxSentencePieceBytes = 64 << 20;

// Owns the engine and both processors for as long as the caller keeps the returned pointer; the
// factory itself holds no state.
class CTranslate2Translator final : public LoadedTranslator {
 public:
  std::unique_ptr<Translator> engine;
  sentencepiece::SentencePieceProcessor source;
  sentencepiece::SentencePieceProcessor target;
};

Result<void, std::string> load_processor(sentencepiece::SentencePieceProcessor& processor,
                                         const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return fail(path.filename().string() + " cannot be read");
  // 64 << 20 is 67108864 bytes; the size check runs before `Load`, so an oversized file is never
  // parsed.
  if (size > kMaxSentencePieceBytes) return fail(path.filename().string() + " is larger than 64 MiB");
  const auto status = processor.Load(path.string());
  if (!status.ok()) return fail(path.filename().string() + " is not a SentencePiece model");
  return {};
}

}  // namespace

Result<std::unique_ptr<LoadedTranslator>, std::string> CTranslate2Factory::load(
    const std::filesystem::path& model_dir) const {
  auto translator = std::make_unique<CTranslate2Translator>();
  // The engine loads first, so a broken model folder is reported before either SentencePiece file
  // is looked at.
  YARNO_TRY_ASSIGN(translator->engine, Translator::load(model_dir));
  YARNO_TRY(load_processor(translator->source, model_dir / "source.spm"));
  YARNO_TRY(load_processor(translator->target, model_dir / "target.spm"));
  return std::unique_ptr<LoadedTranslator>(std::move(translator));
}

Result<std::string, std::string> CTranslate2Factory::translate(LoadedTranslator& loaded,
                                                                std::string_view sentence) const {
  // A translator made by another factory fails the cast and gives nullptr, which is answered as an
  // error rather than used.
  auto* translator = dynamic_cast<CTranslate2Translator*>(&loaded);
  if (translator == nullptr) return fail(std::string("the translator was not loaded by this factory"));
  std::vector<std::string> pieces;
  if (!translator->source.Encode(sentence, &pieces).ok()) return fail(std::string("source.spm cannot encode the sentence"));
  // The end token is added as text; the engine maps it to its id and does not add a second one
  // when the model config also asks for a source end token.
  pieces.emplace_back("</s>");
  YARNO_TRY_ASSIGN(auto results, translator->engine->translate_batch({pieces}));
  // The engine answers one entry per input sentence. A sentence made only of special tokens comes
  // back as an empty entry, which decodes to empty text.
  if (results.empty()) return fail(std::string("the engine answered no result"));
  std::string text;
  if (!translator->target.Decode(results.front(), &text).ok()) {
    return fail(std::string("target.spm cannot decode the translation"));
  }
  return text::trimmed(text);
}

}  // namespace yarno::integrations::local_translation
