// The service over a fake engine: the line check, the five-file model test, the translator
// slot (lazy load kept, a failed load retried, a second caller turned away), the trimmed
// result and the install's early success.

#include "integrations/local_translation/local_translation_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "support/ct2_synthetic.hpp"

namespace yarno::integrations::local_translation {
namespace {

namespace fs = std::filesystem;

// Tests LocalTranslationService against FakeFactory, a TranslationFactory whose load and translate
// count their calls and can be switched to fail, to return a chosen answer, or to block until the
// test releases them. FakeTranslator holds no state and only gives load something to return. The
// fixture makes a temporary root with an empty ja-en folder, and place_model fills it with the
// five files the model check needs. The tests cover line normalisation and refusal before any
// engine call, reuse of one loaded translator, retries after failed loads, a busy answer for a
// caller arriving during a load, and install_default_model's answers.
struct FakeTranslator final : LoadedTranslator {};

// Counts loads and translations; each behaviour is switched by the test.
class FakeFactory final : public TranslationFactory {
 public:
  // These are mutable because load and translate are const overrides that still record calls, and
  // atomic because SecondCallerDuringASlowLoadIsBusy calls the service from two threads.
  mutable std::atomic<int> loads{0};
  mutable std::atomic<int> translations{0};
  std::atomic<bool> fail_load{false};
  // The padding and trailing newline let the tests check that the service trims the engine's
  // answer to "Good morning.".
  std::string answer = "  Good morning.\n";
  mutable std::string last_sentence;
  // While set, `load` waits for `release_load` to become ready.
  std::shared_future<void> release_load;
  // A promise can be set only once, so only one load per factory may block. A second blocking load
  // would make set_value throw std::future_error.
  mutable std::promise<void> load_started;

  Result<std::unique_ptr<LoadedTranslator>, std::string> load(const fs::path&) const override {
    ++loads;
    // A default shared_future is not valid, so loads block only in tests that install one.
    if (release_load.valid()) {
      load_started.set_value();
      release_load.wait();
    }
    if (fail_load) return std::string("damaged model");
    return std::unique_ptr<LoadedTranslator>(std::make_unique<FakeTranslator>());
  }
  Result<std::string, std::string> translate(LoadedTranslator&, std::string_view sentence) const override {
    ++translations;
    last_sentence = std::string(sentence);
    return answer;
  }
};

class LocalTranslationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means no folder was made. Asserting stops the test before paths under an empty
    // root are used.
    root_ = testing::make_temporary_folder("yarno-lt");
    ASSERT_FALSE(root_.empty());
    model_ = root_ / "ja-en";
    fs::create_directories(model_);
    factory_ = std::make_shared<FakeFactory>();
  }
  void TearDown() override { fs::remove_all(root_); }

  void place_model() {
    for (const char* name : {"config.json", "model.bin", "shared_vocabulary.json", "source.spm", "target.spm"}) {
      // Each file holds a single byte. The model check looks only at presence and file type, never
      // at contents.
      std::ofstream(model_ / name) << "x";
    }
  }

  fs::path root_;
  fs::path model_;
  std::shared_ptr<FakeFactory> factory_;
};

TEST_F(LocalTranslationServiceTest, ModelAvailableNeedsAllFiveRegularFiles) {
  EXPECT_FALSE(model_available(root_ / "missing"));
  // The empty folder exists but lacks all five files, so it fails just like the missing one.
  EXPECT_FALSE(model_available(model_));
  place_model();
  EXPECT_TRUE(model_available(model_));
  // Files beyond the required five do not matter.
  std::ofstream(model_ / "extra.txt") << "ignored";
  EXPECT_TRUE(model_available(model_));

  // A link to a regular file counts; a folder in a file's place does not.
  fs::rename(model_ / "target.spm", root_ / "target.spm");
  fs::create_symlink(root_ / "target.spm", model_ / "target.spm");
  EXPECT_TRUE(model_available(model_));
  fs::remove(model_ / "source.spm");
  fs::create_directory(model_ / "source.spm");
  EXPECT_FALSE(model_available(model_));

  std::ofstream(root_ / "file") << "x";
  // A plain file where the model folder should be is refused.
  EXPECT_FALSE(model_available(root_ / "file"));
}

TEST_F(LocalTranslationServiceTest, TranslatesTheNormalisedLineAndKeepsTheLoadedTranslator) {
  place_model();
  LocalTranslationService service(model_, factory_);
  // The engine received "おはよう", so the surrounding spaces and the zero-width space are stripped
  // before the engine sees the line.
  auto first = service.translate_ja_en_sentence("  おはよう\u200b  ");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, "Good morning.");
  EXPECT_EQ(factory_->last_sentence, "おはよう");
  ASSERT_TRUE(service.translate_ja_en_sentence("こんにちは").ok());
  // One load for two translations shows the translator is kept after the first call.
  EXPECT_EQ(factory_->loads, 1);
  EXPECT_EQ(factory_->translations, 2);

  // A removed model file refuses the line although the loaded translator would still work.
  fs::remove(model_ / "model.bin");
  auto missing = service.translate_ja_en_sentence("こんにちは");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::TranslationModelUnavailable);
  // The count is still 2, so the refused line never reached the engine.
  EXPECT_EQ(factory_->translations, 2);
}

TEST_F(LocalTranslationServiceTest, RefusedLinesAndMissingModelsNeverReachTheEngine) {
  // place_model is not called, so the folder stays empty; only the last case gets far enough to
  // notice that.
  LocalTranslationService service(model_, factory_);
  struct Case {
    std::string line;
    AppError::Variant expected;
  };
  // The NUL case is built with an explicit length of 3 so the NUL survives. The 501-character line
  // is refused as too long.
  const Case cases[] = {
      {"", AppError::InvalidTranslationRequest},
      {" \t\u3000 ", AppError::InvalidTranslationRequest},
      {std::string("a\0b", 3), AppError::InvalidTranslationRequest},
      {std::string(501, 'a'), AppError::InvalidTranslationRequest},
      {"おはよう", AppError::TranslationModelUnavailable},
  };
  for (const auto& c : cases) {
    auto result = service.translate_ja_en_sentence(c.line);
    ASSERT_FALSE(result.ok()) << c.line;
    EXPECT_EQ(result.error(), c.expected) << c.line;
  }
  // No case triggered a load, so every check runs before the engine is touched.
  EXPECT_EQ(factory_->loads, 0);
}

TEST_F(LocalTranslationServiceTest, EngineFailuresAndEmptyResultsAreFailures) {
  place_model();
  factory_->fail_load = true;
  LocalTranslationService service(model_, factory_);
  // A damaged model is tried again on every call.
  for (int i = 0; i < 2; ++i) {
    auto result = service.translate_ja_en_sentence("おはよう");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AppError::TranslationFailed);
  }
  // Two calls made two loads, so a failed load is not remembered as the loaded translator.
  EXPECT_EQ(factory_->loads, 2);

  factory_->fail_load = false;
  // An answer made only of a space, a newline and an ideographic space trims to nothing, which
  // counts as a failure.
  factory_->answer = " \n\u3000";
  auto blank = service.translate_ja_en_sentence("おはよう");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), AppError::TranslationFailed);
  factory_->answer = "Hello";
  // The same service succeeds afterwards, so neither failure leaves the service stuck.
  EXPECT_TRUE(service.translate_ja_en_sentence("おはよう").ok());
}

TEST_F(LocalTranslationServiceTest, SecondCallerDuringASlowLoadIsBusy) {
  place_model();
  std::promise<void> release;
  factory_->release_load = release.get_future().share();
  auto started = factory_->load_started.get_future();
  LocalTranslationService service(model_, factory_);
  auto first = std::async(std::launch::async, [&] { return service.translate_ja_en_sentence("おはよう"); });
  // This waits until the first call is inside load, so the second call arrives while the
  // translator slot is taken.
  started.wait();
  auto second = service.translate_ja_en_sentence("こんにちは");
  // The load is released only after the second call has returned. Releasing it earlier could let
  // the second call succeed and hide the busy path.
  release.set_value();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), AppError::TranslationEngineBusy);
  auto answer = first.get();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "Good morning.");
  // The refused caller did not start a load of its own.
  EXPECT_EQ(factory_->loads, 1);
}

TEST_F(LocalTranslationServiceTest, InstallSucceedsAtOnceOnlyForAModelThatHasNotFailedToLoad) {
  LocalTranslationService service(model_, factory_);
  // No model and no pinned archive in this build.
  auto none = service.install_default_model();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), AppError::TranslationDownloadFailed);

  place_model();
  EXPECT_TRUE(service.install_default_model().ok());
  factory_->fail_load = true;
  // The failed load is remembered, so the next install fails. After a successful load, install
  // succeeds at once again.
  ASSERT_FALSE(service.translate_ja_en_sentence("おはよう").ok());
  EXPECT_FALSE(service.install_default_model().ok());
  factory_->fail_load = false;
  ASSERT_TRUE(service.translate_ja_en_sentence("おはよう").ok());
  EXPECT_TRUE(service.install_default_model().ok());
}

}  // namespace
}  // namespace yarno::integrations::local_translation
