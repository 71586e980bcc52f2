// The translation engine against an independent numpy reference (tools/ct2-synthetic) on
// random models written in the real file format at test time: the encoder output and the
// first decoder step's log-probabilities agree within 1e-4 of the largest magnitude, and beam
// search gives the reference's token ids, for float32, float16 and int8 files, post- and
// pre-norm, each activation, stored and computed positions; inputs above 1,024 tokens, a
// model whose best first token is the end token and one that decodes all 256 steps. Then
// text through tiny SentencePiece models trained with spm_train, via CTranslate2Factory.
//
// float16 and int8 weights are widened to float32 exactly as stored, and the reference
// computes with the same stored values, so the same 1e-4 bound holds for every dtype.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "integrations/local_translation/translation_factory.hpp"
#include "integrations/local_translation/translator.hpp"
#include "support/ct2_synthetic.hpp"

namespace yarno::integrations::local_translation {
namespace {

namespace fs = std::filesystem;

// Tests skip when the tools are missing, and TearDown checks for an empty path because a skip
// happens before the folder is made.
class TranslationEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ct2_synthetic_available()) GTEST_SKIP() << "python3-numpy or the sentencepiece tools are missing";
    dir_ = testing::make_temporary_folder("yarno-ct2");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes the requests as JSON, runs the reference tool on the model and reads back its answers,
  // one per request and in the same order.
  nlohmann::json reference(const fs::path& model, const nlohmann::json& requests) {
    const fs::path requests_file = dir_ / "requests.json";
    std::ofstream(requests_file) << requests.dump();
    const fs::path answers_file = dir_ / "answers.json";
    EXPECT_TRUE(testing::run_ct2_synthetic({"reference", model.string(), requests_file.string()}, &answers_file));
    std::ifstream in(answers_file);
    return nlohmann::json::parse(in);
  }

  fs::path dir_;
};

std::vector<std::uint32_t> random_ids(std::mt19937& random, std::size_t count, std::uint32_t vocabulary) {
  // Ids 2 .. vocabulary - 2: not the end or unknown token, not the padding.
  std::uniform_int_distribution<std::uint32_t> pick(2, vocabulary - 2);
  std::vector<std::uint32_t> ids(count);
  for (auto& id : ids) id = pick(random);
  ids.push_back(0);  // "</s>", as the service appends it
  return ids;
}

// The largest absolute difference is divided by the largest expected magnitude; e.g. a largest
// value of 2.0 and a worst difference of 0.0001 give 5e-5, which passes the 1e-4 bound. If every
// expected value is zero, the plain difference is returned.
double relative_difference(const std::vector<float>& actual, const nlohmann::json& expected) {
  double largest = 0;
  double difference = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const double e = expected.at(i).get<double>();
    largest = std::max(largest, std::abs(e));
    difference = std::max(difference, std::abs(actual[i] - e));
  }
  return largest == 0 ? difference : difference / largest;
}

TEST_F(TranslationEngineTest, MatchesTheNumpyReferenceOnRandomModels) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool long_input;
  };
  const Case cases[] = {
      {"float32, post-norm, Swish, stored positions (OPUS-MT)", {"--dtype", "float32"}, true},
      {"float16, post-norm, ReLU, computed positions",
       {"--dtype", "float16", "--activation", "relu", "--positions", "computed"}, false},
      {"int8, pre-norm, GELU, embedding layer norm",
       {"--dtype", "int8", "--norm", "pre", "--activation", "gelu", "--layernorm-embedding"}, true},
      {"float32, pre-norm, sigmoid GELU, start token embedded, no source EOS, epsilon 1e-6",
       {"--norm", "pre", "--activation", "gelu_sigmoid", "--zero-start", "0", "--add-source-eos", "0",
        "--layer-norm-epsilon", "1e-6", "--positions", "computed"},
       false},
      {"float32, tanh GELU", {"--activation", "gelu_tanh", "--seed", "7"}, false},
  };
  // A single seeded generator across cases gives each case other inputs that stay the same on
  // every run.
  std::mt19937 random(41);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path model = dir_ / "model";
    fs::remove_all(model);
    // Two layers of width 32 with four heads keep the model small; the vocabulary of 64 matches
    // the range that random_ids draws from.
    std::vector<std::string> args{"write", model.string(), "--encoder-layers", "2", "--decoder-layers", "2",
                                  "--d-model", "32", "--heads", "4", "--ffn", "64", "--vocab", "64"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_TRUE(testing::run_ct2_synthetic(args));

    auto loaded = Translator::load(model, EngineOptions{2, MatmulKind::Blas});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Translator& translator = **loaded;

    std::vector<std::vector<std::uint32_t>> inputs = {random_ids(random, 7, 64), random_ids(random, 15, 64),
                                                      random_ids(random, 1, 64)};
    const std::vector<int> beams = {2, 4, 2};
    // 1,500 ids plus the end token exceed the 1,024 limit passed to the engine, so the engine and
    // the reference must shorten the input alike for their ids to agree.
    if (c.long_input) inputs.push_back(random_ids(random, 1500, 64));
    nlohmann::json requests = nlohmann::json::array();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Only the first request asks for the encoder output; the long input, beyond the beams list,
      // uses beam 2.
      requests.push_back({{"ids", inputs[i]}, {"beam", i < beams.size() ? beams[i] : 2}, {"encoder_output", i == 0}});
    }
    const auto answers = reference(model, requests);
    ASSERT_EQ(answers.size(), inputs.size());

    // The encoder output and the first-step log-probabilities are compared for the first input
    // only, on the ids the engine builds from it.
    const auto ids = translator.source_ids(inputs[0], 1024);
    auto encoded = translator.encoder_output(ids);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    EXPECT_LT(relative_difference(*encoded, answers[0]["encoder_output"]), 1e-4);
    auto log_probs = translator.first_step_log_probs(ids);
    ASSERT_TRUE(log_probs.ok()) << log_probs.error();
    EXPECT_LT(relative_difference(*log_probs, answers[0]["first_step_log_probs"]), 1e-4);

    for (std::size_t i = 0; i < inputs.size(); ++i) {
      TranslationOptions options;
      options.beam_size = i < beams.size() ? beams[i] : 2;
      auto translated = translator.translate_ids({inputs[i]}, options);
      ASSERT_TRUE(translated.ok()) << translated.error();
      EXPECT_EQ(translated->front(), answers[i]["ids"].get<std::vector<std::uint32_t>>()) << "input " << i;
    }
    // A batch gives each sentence what it gets alone.
    auto batch = translator.translate_ids({inputs[0], inputs[2]}, TranslationOptions{2, 1024, 256, 1});
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ((*batch)[0], answers[0]["ids"].get<std::vector<std::uint32_t>>());
    EXPECT_EQ((*batch)[1], answers[2]["ids"].get<std::vector<std::uint32_t>>());
  }
}

TEST_F(TranslationEngineTest, EndTokenFirstAndNeverEndingModelsFollowTheReference) {
  struct Case {
    const char* name;
    const char* eos_bias;
    std::size_t expected_length;  // 0: whatever the reference says
  };
  const Case cases[] = {
      {"the end token is the best first token, but not allowed at step 0", "30", 1},
      {"the end token never wins: all 256 steps", "-30", 256},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path model = dir_ / "model";
    fs::remove_all(model);
    ASSERT_TRUE(testing::run_ct2_synthetic({"write", model.string(), "--eos-bias", c.eos_bias, "--seed", "3"}));
    auto loaded = Translator::load(model);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const auto input = random_ids(random, 9, 64);
    const auto answers = reference(model, nlohmann::json::array({{{"ids", input}, {"beam", 2}}}));
    auto translated = (*loaded)->translate_ids({input});
    ASSERT_TRUE(translated.ok()) << translated.error();
    EXPECT_EQ(translated->front(), answers[0]["ids"].get<std::vector<std::uint32_t>>());
    EXPECT_EQ(translated->front().size(), c.expected_length);
  }
}

TEST_F(TranslationEngineTest, InputsOfOnlySpecialTokensTranslateToNothing) {
  const fs::path model = dir_ / "model";
  ASSERT_TRUE(testing::run_ct2_synthetic({"write", model.string()}));
  auto loaded = Translator::load(model);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // One input holds only the end token and the other is empty; both must give empty output, not an
  // error.
  auto translated = (*loaded)->translate_batch({{"</s>"}, {}});
  ASSERT_TRUE(translated.ok()) << translated.error();
  EXPECT_TRUE((*translated)[0].empty());
  EXPECT_TRUE((*translated)[1].empty());
}

TEST_F(TranslationEngineTest, TextThroughSentencePieceEqualsTheReferenceText) {
  const std::vector<std::string> japanese = {
      "お前はもう死んでいる。", "海賊王に俺はなる！", "逃げちゃダメだ、逃げちゃダメだ。", "ありがとう、みんな。",
      "僕は新世界の神となる。", "諦めたらそこで試合終了ですよ。", "真実はいつもひとつ！", "今日はいい天気ですね。"};
  const std::vector<std::string> english = {
      "You are already dead.", "I will become the king of the pirates!", "I mustn't run away.", "Thank you, everyone.",
      "I will become the god of the new world.", "If you give up, the game is over.", "There is only one truth!",
      "The weather is nice today."};
  auto train = [&](const std::vector<std::string>& lines, const std::string& name) {
    const fs::path text = dir_ / (name + ".txt");
    std::ofstream out(text);
    for (const auto& line : lines) out << line << "\n";
    out.close();
    const fs::path log = dir_ / "spm.log";
    // hard_vocab_limit=false lets spm_train stop below 100 pieces on eight short lines instead of
    // failing, and minloglevel=2 keeps its log quiet.
    return testing::run_program("spm_train", {"--input=" + text.string(), "--model_prefix=" + (dir_ / name).string(),
                                              "--vocab_size=100", "--hard_vocab_limit=false", "--model_type=unigram",
                                              "--minloglevel=2"},
                                &log);
  };
  ASSERT_TRUE(train(japanese, "source"));
  ASSERT_TRUE(train(english, "target"));
  const fs::path model = dir_ / "model";
  // The vocabularies come from spm_train's .vocab files, so the model's ids match the
  // SentencePiece models copied in beside it.
  ASSERT_TRUE(testing::run_ct2_synthetic({"write", model.string(), "--seed", "5", "--vocabulary-from",
                                          (dir_ / "source.vocab").string(), (dir_ / "target.vocab").string()}));
  fs::copy_file(dir_ / "source.model", model / "source.spm");
  fs::copy_file(dir_ / "target.model", model / "target.spm");

  CTranslate2Factory factory;
  auto loaded = factory.load(model);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  nlohmann::json requests = nlohmann::json::array();
  // The last line is not in the training text, so it is split into other pieces than any training
  // line.
  const std::vector<std::string> lines = {"お前はもう死んでいる。", "海賊王に俺はなる！", "今日はありがとう"};
  for (const auto& line : lines) {
    requests.push_back({{"text", line}, {"source_spm", (model / "source.spm").string()},
                        {"target_spm", (model / "target.spm").string()}});
  }
  const auto answers = reference(model, requests);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto translated = factory.translate(**loaded, lines[i]);
    ASSERT_TRUE(translated.ok()) << translated.error();
    EXPECT_EQ(*translated, answers[i]["text"].get<std::string>()) << lines[i];
  }
}

TEST(CTranslate2Factory, LoadFailsWithAMessageWhenAFileIsMissingOrDamaged) {
  const fs::path dir = testing::make_temporary_folder("yarno-ct2-missing");
  CTranslate2Factory factory;
  // An empty folder must give an error that names model.bin.
  auto missing = factory.load(dir);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("model.bin"), std::string::npos) << missing.error();
  std::ofstream(dir / "model.bin") << "not a model";
  std::ofstream(dir / "config.json") << "{}";
  std::ofstream(dir / "shared_vocabulary.json") << "[]";
  // With model.bin present but not a model, the error must still name model.bin.
  auto damaged = factory.load(dir);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().find("model.bin"), std::string::npos) << damaged.error();
  fs::remove_all(dir);
}

TEST(CTranslate2Factory, EngineThreadsAreTheAffinityMaskCappedAtFour) {
  // Only the range 1 to 4 is checked, since the affinity mask depends on the machine running the
  // test.
  const int threads = default_engine_threads();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, 4);
}

}  // namespace
}  // namespace yarno::integrations::local_translation
