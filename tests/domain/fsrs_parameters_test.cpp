/*
 * Pins the FSRS parameters record's text form, its strict reader, its validator and the version
 * tag derived from it, all measured against the seed text every new database stores. Most cases
 * start from that seed through with_field, which replaces one key and writes the record back, so
 * each case varies exactly one field. list_of and steps_upto build arrays of a chosen length for
 * those replacements. Reading and validating are tested apart: a text may read fine yet fail
 * validation, and fsrs_parameter_version succeeds only where validation does. The last test fixes
 * the two spellings of each scheduling owner.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "core/sha256.hpp"
#include "domain/fsrs_parameters.hpp"

namespace yarno::domain {
namespace {

// The text every new database stores in its FSRS settings row.
constexpr const char* kSeedText =
    R"({"requestRetention":0.9,"maximumInterval":36500,"weights":[0.212,1.2931,2.3065,8.2956,6.4133,)"
    R"(0.8334,3.0194,0.001,1.8722,0.1666,0.796,1.4835,0.0614,0.2629,1.6483,0.6014,1.8729,0.5425,)"
    R"(0.0912,0.0658,0.1542],"enableFuzz":false,"enableShortTerm":true,"learningStepsMinutes":[1,10],)"
    R"("relearningStepsMinutes":[10]})";

// Builds a JSON array text holding count copies of item, e.g. list_of(3, "1") gives [1,1,1]; a
// count of zero gives [].
std::string list_of(int count, const std::string& item) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

// Builds the strictly increasing array 1..count, e.g. steps_upto(3) gives [1,2,3], so a steps list
// made this way can fail only on its length.
std::string steps_upto(int count) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "," : "") + std::to_string(i);
  return out + "]";
}

// Reads the seed strictly, replaces one key with the strictly read value and writes the record
// again; both dereferences assume the texts read, which holds for every value passed in this file.
// Spacing and number spelling of the result come from json::write, not from the seed.
std::string with_field(const std::string& key, const std::string& value) {
  Json record = *json::parse_strict(kSeedText);
  record[key] = *json::parse_strict(value);
  return json::write(record);
}

// The seed text is the fixed point of the round trip: the default values write to it byte for
// byte, it reads back to those same defaults, and they pass validation.
TEST(FsrsParametersTest, DefaultsWriteTheSeedTextByteForByte) {
  EXPECT_EQ(write_fsrs_parameters(default_fsrs_parameters()), kSeedText);
  auto read = parse_fsrs_parameters(kSeedText);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, default_fsrs_parameters());
  EXPECT_TRUE(validate_fsrs_parameters(*read).ok());
}

// Every text below reads to the default record, so writing it must give the seed exactly; this
// shows the writer fixes key order, spacing and number spelling whatever the input used, and drops
// unknown keys.
TEST(FsrsParametersTest, ReadsEquivalentTextsToTheSameRecord) {
  const std::string cases[] = {
      // Another key order, spaces, and an unknown key.
      R"({ "relearningStepsMinutes": [10], "learningStepsMinutes": [1, 10], "enableShortTerm": true,
           "enableFuzz": false, "weights": )" +
          json::write((*json::parse_strict(kSeedText))["weights"]) +
          R"(, "maximumInterval": 36500, "requestRetention": 0.90, "theme": "dark" })",
      // The seven values as an array in key order.
      R"([0.9,36500,)" + json::write((*json::parse_strict(kSeedText))["weights"]) +
          R"(,false,true,[1,10],[10]])",
      // Numbers spelled differently.
      with_field("requestRetention", "9e-1"),
  };
  for (const auto& text : cases) {
    auto read = parse_fsrs_parameters(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    EXPECT_EQ(write_fsrs_parameters(*read), kSeedText) << text;
  }
}

// Weights read from the integer 1 are written as 1.0, so a float field always keeps a decimal
// point in the written text; 21 copies make a complete weights list that reads.
TEST(FsrsParametersTest, WholeNumberWeightsAreWrittenWithADecimalPoint) {
  auto read = parse_fsrs_parameters(with_field("weights", list_of(21, "1")));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_NE(write_fsrs_parameters(*read).find(R"("weights":[1.0,1.0,)"), std::string::npos);
}

// Each case is a text that must fail to read plus a fragment its error must contain; an empty
// fragment matches any error, because find of an empty string returns 0.
TEST(FsrsParametersTest, RefusesTextsThatDoNotReadAsTheRecord) {
  struct Case {
    std::string text;
    std::string message_part;
  } cases[] = {
      {with_field("weights", list_of(22, "0.5")), "too many values"},
      {with_field("learningStepsMinutes", steps_upto(33)), "too many values"},
      {with_field("relearningStepsMinutes", steps_upto(33)), "too many values"},
      {with_field("weights", "0.5"), "at most 21 values"},
      {with_field("learningStepsMinutes", R"("1,10")"), "at most 32 values"},
      {with_field("learningStepsMinutes", "[1.0]"), "learningStepsMinutes"},
      {with_field("learningStepsMinutes", "[-1]"), "learningStepsMinutes"},
      {with_field("relearningStepsMinutes", "[4294967296]"), "relearningStepsMinutes"},
      {with_field("maximumInterval", "36500.5"), "maximumInterval"},
      {with_field("enableFuzz", "0"), "enableFuzz"},
      {with_field("requestRetention", R"("0.9")"), "requestRetention"},
      {with_field("weights", R"([0.1,"0.2"])"), "weights"},
      {R"({"requestRetention":0.9,"requestRetention":0.8})", "duplicate"},
      {R"({"requestRetention":0.9})", "missing field `maximumInterval`"},
      {"[0.9,36500]", "missing field `weights`"},
      {R"({"requestRetention":1e400})", ""},  // beyond double range: not a readable number
      {"not json", ""},
      {"7", ""},
  };
  // Size limits show up at reading: 22 weights or 33 steps fail with too many values, while a
  // non-array where a list belongs names the capacity, 21 or 32, in its message.
  for (const auto& c : cases) {
    auto read = parse_fsrs_parameters(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_NE(read.error().find(c.message_part), std::string::npos) << c.text << " -> " << read.error();
  }
}

// Each case reads fine but sits at or just past a limit, and must fail validation with
// InvalidFsrsSettings when invalid. From the rows: requestRetention lies in (0, 1],
// maximumInterval in 1..36500, weights needs 21 values, and step lists hold at most 32 strictly
// increasing positive minutes up to 52560000, an empty list allowed.
TEST(FsrsParametersTest, ValidationLimits) {
  struct Case {
    std::string key;
    std::string value;
    bool valid;
  } cases[] = {
      {"requestRetention", "1", true},
      {"requestRetention", "0.0001", true},
      {"requestRetention", "0", false},
      {"requestRetention", "-0.5", false},
      {"requestRetention", "1.0001", false},
      // Beyond single precision: reads as infinity, then fails validation.
      {"requestRetention", "1e39", false},
      {"requestRetention", "-1e39", false},
      {"maximumInterval", "1", true},
      {"maximumInterval", "36500", true},
      {"maximumInterval", "0", false},
      {"maximumInterval", "36501", false},
      {"weights", list_of(20, "0.5"), false},
      {"weights", "[]", false},
      {"learningStepsMinutes", "[]", true},
      {"learningStepsMinutes", "[1]", true},
      {"learningStepsMinutes", "[52560000]", true},
      {"learningStepsMinutes", steps_upto(32), true},
      {"learningStepsMinutes", "[0]", false},
      {"learningStepsMinutes", "[5,5]", false},
      {"learningStepsMinutes", "[10,5]", false},
      {"learningStepsMinutes", "[52560001]", false},
      {"relearningStepsMinutes", "[]", true},
      {"relearningStepsMinutes", "[0,1]", false},
      {"relearningStepsMinutes", "[3,2]", false},
  };
  for (const auto& c : cases) {
    auto read = parse_fsrs_parameters(with_field(c.key, c.value));
    ASSERT_TRUE(read.ok()) << c.key << "=" << c.value << ": " << read.error();
    auto valid = validate_fsrs_parameters(*read);
    EXPECT_EQ(valid.ok(), c.valid) << c.key << "=" << c.value;
    if (!valid.ok()) EXPECT_EQ(valid.error(), AppError::InvalidFsrsSettings);
    // The version tag succeeds exactly when validation does, so no refused record ever gets a tag.
    EXPECT_EQ(fsrs_parameter_version(*read).ok(), c.valid) << c.key << "=" << c.value;
  }

  // Weights the scheduler cannot model are refused like any other limit.
  FsrsParameters p = default_fsrs_parameters();
  // Weight values a text could not reach are set in memory; the last weight at zero and an
  // infinite fourth weight are both refused.
  p.weights[20] = 0.0f;
  EXPECT_EQ(validate_fsrs_parameters(p).error(), AppError::InvalidFsrsSettings);
  p = default_fsrs_parameters();
  p.weights[3] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(validate_fsrs_parameters(p).error(), AppError::InvalidFsrsSettings);
  p = default_fsrs_parameters();
  // 33 strictly increasing steps pass every order rule, so only the count limit of 32 can refuse
  // them; they are built in memory because the reader already refuses a 33rd step.
  p.learning_steps_minutes.assign(33, 0);
  for (std::uint32_t i = 0; i < 33; ++i) p.learning_steps_minutes[i] = i + 1;
  EXPECT_FALSE(validate_fsrs_parameters(p).ok());
}

// The tag is the prefix yarno-fsrs-v1- followed by the SHA-256 hex of a two-element JSON array
// holding the algorithm version string and the written record, so 14 prefix characters plus 64 hex
// digits make 78.
TEST(FsrsParametersTest, VersionTagHashesTheAlgorithmAndTheRewrittenRecord) {
  // Pinning the length catches an edit to the algorithm version string, which enters every tag's
  // hash.
  EXPECT_EQ(kFsrsAlgorithmVersion.size(), 35u);
  auto tag = fsrs_parameter_version(default_fsrs_parameters());
  ASSERT_TRUE(tag.ok());
  // The literal digest pins the whole scheme; the next check rebuilds it from its parts.
  EXPECT_EQ(*tag, "yarno-fsrs-v1-41b50060d6623b73ceb5a19569a00f11c5c0a71ef76f8644908a8a370c5c92a8");
  EXPECT_EQ(*tag, "yarno-fsrs-v1-" + sha256_hex(std::string("[\"") + std::string(kFsrsAlgorithmVersion) +
                                                "\"," + kSeedText + "]"));
  EXPECT_EQ(tag->size(), 78u);

  // The same values written another way give the same tag.
  auto spelled = parse_fsrs_parameters(with_field("requestRetention", "0.900"));
  // Since the hash covers the rewritten record, 0.900 gives the same tag as 0.9.
  EXPECT_EQ(*fsrs_parameter_version(*spelled), *tag);

  // Any change gives another tag.
  std::vector<FsrsParameters> changed(7, default_fsrs_parameters());
  changed[0].request_retention = 0.91f;
  changed[1].maximum_interval = 365;
  changed[2].weights[20] = 0.2f;
  changed[3].enable_fuzz = true;
  changed[4].enable_short_term = false;
  changed[5].learning_steps_minutes = {1, 10, 60};
  changed[6].relearning_steps_minutes = {};
  std::set<std::string> tags = {*tag};
  for (const auto& p : changed) {
    auto other = fsrs_parameter_version(p);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(tags.insert(*other).second) << write_fsrs_parameters(p);
  }
}

// Each owner has a camelCase JSON spelling and a snake_case stored one, and each parser accepts
// only its own spelling, case included; anything else gives an empty result.
TEST(FsrsParametersTest, SchedulingOwnerTexts) {
  EXPECT_EQ(scheduling_owner_json(SchedulingOwner::NativeFsrs), "nativeFsrs");
  EXPECT_EQ(scheduling_owner_stored(SchedulingOwner::NativeFsrs), "native_fsrs");
  EXPECT_EQ(scheduling_owner_json(SchedulingOwner::Wanikani), "wanikani");
  EXPECT_EQ(scheduling_owner_stored(SchedulingOwner::Wanikani), "wanikani");
  EXPECT_EQ(parse_scheduling_owner_json("nativeFsrs"), SchedulingOwner::NativeFsrs);
  EXPECT_EQ(parse_scheduling_owner_stored("native_fsrs"), SchedulingOwner::NativeFsrs);
  EXPECT_FALSE(parse_scheduling_owner_json("native_fsrs"));
  EXPECT_FALSE(parse_scheduling_owner_stored("nativeFsrs"));
  EXPECT_FALSE(parse_scheduling_owner_json("WaniKani"));
}

}  // namespace
}  // namespace yarno::domain
