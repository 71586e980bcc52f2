// The model folder reader: model.bin's layout, the dtypes and their widening, and the files
// it refuses (truncated anywhere, overflowing or inconsistent sizes, unknown dtypes, missing
// or foreign variables, newer versions, a vocabulary that does not fit). Each refusal is a
// load error with a sentence naming the problem. scripts/asan-local-translation.sh runs this
// file under AddressSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "integrations/local_translation/model_file.hpp"
#include "integrations/local_translation/translator.hpp"
#include "support/ct2_model_bytes.hpp"

namespace yarno::integrations::local_translation {
namespace {

using testing::Ct2File;
using testing::Ct2Variable;

// Builds model.bin bytes from Ct2File descriptions with the test helpers, then checks
// parse_model_file, the widening helpers and Translator::from_parts against them. load_parts runs
// the full load with the tiny vocabulary and config by default and fixed engine options, so each
// test changes only the part it damages. find and erase edit a Ct2File by variable name before it
// is serialised. Refusal tests assert only that the error contains a key phrase, such as a section
// name, a variable name or a word like "truncated", so the wording around it can change.
Result<std::unique_ptr<Translator>, std::string> load_parts(const std::vector<std::uint8_t>& bytes,
                                                            std::string_view vocabulary = testing::ct2_tiny_vocabulary(),
                                                            std::string_view config = testing::ct2_tiny_config()) {
  return Translator::from_parts(bytes, config, vocabulary, EngineOptions{1, MatmulKind::Plain});
}

// This returns nullptr when no variable has the name. The refusal cases dereference the result
// directly, so the names they use must exist in the tiny transformer.
Ct2Variable* find(Ct2File& file, const std::string& name) {
  for (auto& v : file.variables) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

void erase(Ct2File& file, const std::string& name) {
  // This removes every variable with that name, not only the first.
  std::erase_if(file.variables, [&](const Ct2Variable& v) { return v.name == name; });
}

TEST(Ct2ModelFile, ReadsVariablesAliasesAndScalarsOfEveryDtype) {
  Ct2File file;
  file.variables.push_back(testing::ct2_scalar<std::int16_t>("encoder/num_heads", 2, 8));
  file.variables.push_back(testing::ct2_scalar<float>("scale", 0, 2.5f));
  Ct2Variable half{"half", {2}, 4, {0x00, 0x3c, 0x00, 0xc0}, std::nullopt};  // 1.0, -2.0
  Ct2Variable brain{"brain", {1}, 5, {0x80, 0x3f}, std::nullopt};           // 1.0
  // As int8 the bytes are 127, -1, 64 and 0, giving rows [127, -1] and [64, 0]. Dividing by the
  // row scales 127 and 64 gives [1, -1/127, 1, 0], as checked below.
  Ct2Variable quantized{"q/weight", {2, 2}, 1, {127, 0xff, 64, 0}, std::nullopt};
  file.variables.push_back(half);
  file.variables.push_back(brain);
  file.variables.push_back(quantized);
  std::vector<std::uint8_t> scales(8);
  const float row_scales[2] = {127.0f, 64.0f};
  std::memcpy(scales.data(), row_scales, 8);
  // The scales are copied in as raw float bytes in host byte order.
  file.variables.push_back(Ct2Variable{"q/weight_scale", {2}, 0, scales, std::nullopt});
  file.aliases = {{"other/weight", "q/weight"}};

  // The parsed variables point into these bytes.
  const auto bytes = testing::ct2_model_bin(file);
  auto parsed = parse_model_file(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The default Ct2File writes version 6 and revision 7. RefusesDamagedOrForeignFiles shows
  // versions 5 and 7 and revision 8 refused.
  EXPECT_EQ(parsed->binary_version, 6u);
  EXPECT_EQ(parsed->spec_name, "TransformerSpec");
  EXPECT_EQ(parsed->spec_revision, 7u);
  EXPECT_EQ(scalar_value(*parsed->find("encoder/num_heads"), "n").value(), 8.0);
  EXPECT_EQ(scalar_value(*parsed->find("scale"), "s").value(), 2.5);

  auto widened_half = widen_to_float(*parsed->find("half"), nullptr, "half");
  ASSERT_TRUE(widened_half.ok());
  EXPECT_EQ(*widened_half, (std::vector<float>{1.0f, -2.0f}));
  EXPECT_EQ(widen_to_float(*parsed->find("brain"), nullptr, "brain").value(), std::vector<float>{1.0f});

  // int8 rows divided by their own scale; the alias reaches the same variable.
  const RawVariable* through_alias = parsed->find("other/weight");
  ASSERT_EQ(through_alias, parsed->find("q/weight"));
  auto widened = widen_to_float(*through_alias, parsed->find("q/weight_scale"), "q/weight");
  ASSERT_TRUE(widened.ok());
  EXPECT_EQ(*widened, (std::vector<float>{1.0f, -1.0f / 127.0f, 1.0f, 0.0f}));
  // A quantized weight cannot be widened without its scale variable.
  EXPECT_FALSE(widen_to_float(*through_alias, nullptr, "q/weight").ok());
}

TEST(Ct2ModelFile, HalfFloatsWidenExactlyIncludingSubnormalsAndInfinity) {
  // The cases cover zero, a rounded fraction, the largest finite half, the smallest subnormal, a
  // negative smallest normal and infinity. Each is exactly representable as a float, so plain
  // equality is used.
  struct Case { std::uint16_t bits; float expected; } cases[] = {
      {0x0000, 0.0f}, {0x3555, 0.333251953125f}, {0x7bff, 65504.0f}, {0x0001, 5.9604644775390625e-8f},
      {0x8400, -6.103515625e-5f}, {0x7c00, std::numeric_limits<float>::infinity()}};
  for (const auto& c : cases) EXPECT_EQ(half_to_float(c.bits), c.expected) << std::hex << c.bits;
}

TEST(Ct2ModelFile, TheTinyModelLoadsAndTranslates) {
  auto loaded = load_parts(testing::ct2_model_bin(testing::ct2_tiny_transformer()));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ((*loaded)->weights().d_model, 4);
  EXPECT_EQ((*loaded)->weights().encoder_layers.size(), 1u);
  EXPECT_EQ((*loaded)->weights().decoder.heads, 2);
  // The weights are tiny test values, so only a bound on the output length is checked, not the
  // words.
  auto translated = (*loaded)->translate_batch({{"▁a", "c", "</s>"}}, TranslationOptions{2, 1024, 8, 1});
  ASSERT_TRUE(translated.ok()) << translated.error();
  EXPECT_LE(translated->front().size(), 8u);
}

TEST(Ct2ModelFile, EveryTruncationIsALoadErrorNamingItsSection) {
  std::vector<std::pair<std::string, std::size_t>> sections;
  // sections receives each section's name and starting offset as the bytes are written.
  const auto bytes = testing::ct2_model_bin(testing::ct2_tiny_transformer(), &sections);
  // One cut inside every section, then every length of the file.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // A section ends where the next one starts, and the last ends at the file's end. For a section
    // at 10 whose successor starts at 18, the cut is at 14.
    const std::size_t end = i + 1 < sections.size() ? sections[i + 1].second : bytes.size();
    if (end == sections[i].second) continue;  // an empty section (a rank-0 shape)
    const std::size_t cut = sections[i].second + (end - sections[i].second) / 2;
    auto loaded = load_parts(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
    ASSERT_FALSE(loaded.ok()) << sections[i].first;
    EXPECT_NE(loaded.error().find("truncated"), std::string::npos) << sections[i].first << ": " << loaded.error();
  }
  // Every proper prefix, from zero bytes up to one byte short, must be refused by the parser
  // itself.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    auto parsed = parse_model_file(std::span(bytes.data(), length));
    ASSERT_FALSE(parsed.ok()) << length;
  }
}

TEST(Ct2ModelFile, RefusesDamagedOrForeignFiles) {
  struct Case {
    const char* name;
    void (*damage)(Ct2File&);
    const char* expected;
  };
  const Case cases[] = {
      {"a dimension product that overflows",
       [](Ct2File& f) {
         // Three dimensions of 0xffffffff multiply to about 2^96, beyond 64 bits, so the size
         // product must be caught as an overflow rather than wrap.
         f.variables.push_back(Ct2Variable{"huge", {0xffffffffu, 0xffffffffu, 0xffffffffu}, 0, {}, 0u});
       },
       "overflows"},
      {"a byte size not equal to shape times dtype",
       [](Ct2File& f) { find(f, "decoder/projection/bias")->declared_bytes = 20; }, "byte size"},
      {"a byte size that matches another dtype",
       [](Ct2File& f) { find(f, "decoder/projection/bias")->dtype = 4; }, "byte size"},
      {"an unknown dtype", [](Ct2File& f) { find(f, "decoder/projection/bias")->dtype = 9; }, "unknown dtype"},
      {"a missing weight", [](Ct2File& f) { erase(f, "encoder/layer_0/ffn/linear_1/weight"); },
       "encoder/layer_0/ffn/linear_1/weight"},
      {"a missing layer norm", [](Ct2File& f) { erase(f, "decoder/layer_0/attention/layer_norm/gamma"); },
       "decoder/layer_0/attention/layer_norm/gamma"},
      {"a weight of the wrong shape",
       [](Ct2File& f) { *find(f, "decoder/layer_0/self_attention/linear_0/weight") =
                            testing::ct2_floats("decoder/layer_0/self_attention/linear_0/weight", {8, 4}); },
       "shape [8, 4]"},
      {"a newer binary version", [](Ct2File& f) { f.binary_version = 7; }, "newer"},
      {"an older binary version", [](Ct2File& f) { f.binary_version = 5; }, "older"},
      {"a newer spec revision", [](Ct2File& f) { f.revision = 8; }, "newer"},
      {"another model type", [](Ct2File& f) { f.spec = "WhisperSpec"; }, "WhisperSpec"},
      {"a variable this engine does not run",
       [](Ct2File& f) { f.variables.push_back(testing::ct2_floats("encoder/layer_0/self_attention/relative_position_keys", {3, 2})); },
       "relative_position_keys"},
      {"multi-query attention switched on",
       [](Ct2File& f) { f.variables.push_back(testing::ct2_scalar<std::int8_t>("encoder/multi_query_attention", 1, 1)); },
       "multi_query_attention"},
      {"heads that do not divide the width",
       [](Ct2File& f) { *find(f, "encoder/num_heads") = testing::ct2_scalar<std::int16_t>("encoder/num_heads", 2, 3); },
       "heads"},
      {"an unknown activation",
       [](Ct2File& f) { *find(f, "decoder/activation") = testing::ct2_scalar<std::int8_t>("decoder/activation", 1, 6); },
       "activation"},
      {"a variable given twice",
       [](Ct2File& f) { f.variables.push_back(testing::ct2_floats("decoder/projection/bias", {6})); }, "twice"},
      {"a quantized weight without its scale",
       [](Ct2File& f) {
         *find(f, "decoder/embeddings/weight") = Ct2Variable{"decoder/embeddings/weight", {6, 4}, 1,
                                                            std::vector<std::uint8_t>(24, 1), std::nullopt};
       },
       "no scale"},
      {"a rank above four",
       [](Ct2File& f) { f.variables.push_back(Ct2Variable{"deep", {1, 1, 1, 1, 1}, 0, {0, 0, 0, 0}, std::nullopt}); },
       "dimensions"},
  };
  for (const auto& c : cases) {
    Ct2File file = testing::ct2_tiny_transformer();
    c.damage(file);
    auto loaded = load_parts(testing::ct2_model_bin(file));
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_NE(loaded.error().find(c.expected), std::string::npos) << c.name << ": " << loaded.error();
  }
}

TEST(Ct2ModelFile, RefusesCountsLargerThanTheFileBeforeAllocating) {
  std::vector<std::pair<std::string, std::size_t>> sections;
  const auto good = testing::ct2_model_bin(testing::ct2_tiny_transformer(), &sections);
  auto offset_of = [&](const std::string& section) {
    // The section name must exist in the list, since the result of find_if is dereferenced
    // unchecked.
    return std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.first == section; })->second;
  };
  for (const char* section : {"variable count", "alias count"}) {
    auto bytes = good;
    // The huge count is written over the real one in host byte order. The loader must compare it
    // with the bytes that remain before allocating anything for it.
    const std::uint32_t many = 0x7fffffff;
    std::memcpy(bytes.data() + offset_of(section), &many, 4);
    auto loaded = load_parts(bytes);
    ASSERT_FALSE(loaded.ok()) << section;
    EXPECT_NE(loaded.error().find("more than the rest of the file can hold"), std::string::npos) << loaded.error();
  }
}

TEST(Ct2ModelFile, RefusesAVocabularyOrConfigThatDoesNotFitTheModel) {
  const auto bytes = testing::ct2_model_bin(testing::ct2_tiny_transformer());
  // "5 tokens" in the expected error matches the five-entry list, one fewer than the tiny
  // vocabulary holds.
  struct Case { const char* name; const char* vocabulary; const char* config; const char* expected; } cases[] = {
      {"one token short", R"(["</s>", "<unk>", "a", "b", "c"])", testing::ct2_tiny_config(), "5 tokens"},
      {"no unknown token", R"(["</s>", "x", "a", "b", "c", "d"])", testing::ct2_tiny_config(), "<unk>"},
      {"not a list", R"({"a": 1})", testing::ct2_tiny_config(), "array"},
      {"a number among the tokens", R"(["</s>", "<unk>", 3, "b", "c", "d"])", testing::ct2_tiny_config(), "text"},
      {"a config that is not JSON", testing::ct2_tiny_vocabulary(), "{", "config.json"},
      {"an epsilon out of range", testing::ct2_tiny_vocabulary(), R"({"layer_norm_epsilon": 5})", "epsilon"},
      {"no decoder start token", testing::ct2_tiny_vocabulary(), R"({"decoder_start_token": null})", "start token"},
  };
  for (const auto& c : cases) {
    auto loaded = load_parts(bytes, c.vocabulary, c.config);
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_NE(loaded.error().find(c.expected), std::string::npos) << c.name << ": " << loaded.error();
  }
}

}  // namespace
}  // namespace yarno::integrations::local_translation
