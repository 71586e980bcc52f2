/*
 * Drives the FSRS settings functions against MemoryRow, an in-memory FsrsSettingsRow whose load
 * and save can each be made to fail. load_fsrs_settings and store_fsrs_settings report the
 * detailed AppError, while get_fsrs_settings and save_fsrs_settings answer a JSON object of
 * algorithmVersion, parameterVersion and parameters and turn every failure into
 * kGenericPublicError. Saving validates before writing, stores the compact text and answers the
 * record as it reads back, so a valid save also repairs a row whose text no longer reads.
 */
#include <gtest/gtest.h>

#include "domain/fsrs_settings.hpp"

namespace yarno::domain {
namespace {

// The settings row in memory, with a switch to make its reads or writes fail.
class MemoryRow final : public FsrsSettingsRow {
 public:
  explicit MemoryRow(std::string text) : text(std::move(text)) {}
  // Fails with a database error when fail_load is set, otherwise returns the text exactly as held.
  Result<std::string> load() override {
    if (fail_load) return AppError::database(1, "no such table");
    return text;
  }
  // A failing save returns Busy before touching text, updated_at or saves, so tests can check that
  // a refused save left the row as it was.
  Status save(std::string_view parameters_json, UtcTime at) override {
    if (fail_save) return AppError::Busy;
    text = std::string(parameters_json);
    updated_at = at;
    ++saves;
    return {};
  }
  std::string text;
  std::optional<UtcTime> updated_at;
  // Counts only successful saves; the refusal test expects it to stay at zero.
  int saves = 0;
  bool fail_load = false;
  bool fail_save = false;
};

// A fixed instant, so save stamps can be compared exactly.
const UtcTime kNow = *parse_rfc3339("2026-03-01T10:00:00Z");
// Built from the writer rather than copied, so it matches whatever compact text the writer gives
// for the defaults.
const std::string kSeedText = write_fsrs_parameters(default_fsrs_parameters());

// The answer's keys come out in the order algorithmVersion, parameterVersion, parameters, with the
// stored record inlined as written and a tag that starts with the version prefix.
TEST(FsrsSettingsTest, GetAnswersTheStoredParametersWithTheirTags) {
  MemoryRow row(kSeedText);
  auto answer = get_fsrs_settings(row);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const std::string text = json::write(*answer);
  EXPECT_EQ(text, R"({"algorithmVersion":"fsrs-6/yarno-fsrs-v1+yarno-steps-v1","parameterVersion":")" +
                      *fsrs_parameter_version(default_fsrs_parameters()) + R"(","parameters":)" + kSeedText + "}");
  EXPECT_EQ((*answer)["parameterVersion"].get<std::string>().rfind("yarno-fsrs-v1-", 0), 0u);

  // A stored text with other spacing and key order is answered in the fixed form.
  MemoryRow spaced(R"({"relearningStepsMinutes":[10],"learningStepsMinutes":[1,10],"enableShortTerm":true,)"
                   R"("enableFuzz":false,"weights":)" +
                   json::write((*json::parse_strict(kSeedText))["weights"]) +
                   R"(, "maximumInterval":36500, "requestRetention":0.90})");
  // A stored text that reads to the same values answers the same bytes, because the record is
  // rewritten before both the answer and the tag are made.
  EXPECT_EQ(json::write(*get_fsrs_settings(spaced)), text);
}

// Texts that fail to read map to UnsupportedDatabaseVersion, and a text that reads but fails
// validation maps to InvalidFsrsSettings; through get_fsrs_settings each of them, and a failing
// load, becomes kGenericPublicError.
TEST(FsrsSettingsTest, StoredTextThatNoLongerReadsOrValidates) {
  struct Case {
    std::string stored;
    AppError::Variant want;
  } cases[] = {
      {"{}", AppError::UnsupportedDatabaseVersion},
      {"[]", AppError::UnsupportedDatabaseVersion},
      {R"({"requestRetention":0.9,"requestRetention":0.9})", AppError::UnsupportedDatabaseVersion},
      {kSeedText.substr(0, kSeedText.size() - 1), AppError::UnsupportedDatabaseVersion},
      {json::write([] {
         // The seed with maximumInterval set to 0 still reads but falls under the validator's
         // lower bound of 1.
         Json j = *json::parse_strict(kSeedText);
         j["maximumInterval"] = 0;
         return j;
       }()),
       AppError::InvalidFsrsSettings},
  };
  for (const auto& c : cases) {
    MemoryRow row(c.stored);
    auto loaded = load_fsrs_settings(row);
    ASSERT_FALSE(loaded.ok()) << c.stored;
    EXPECT_EQ(loaded.error(), c.want) << c.stored;
    auto answer = get_fsrs_settings(row);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kGenericPublicError);
  }
  MemoryRow broken("");
  broken.fail_load = true;
  EXPECT_EQ(get_fsrs_settings(broken).error(), kGenericPublicError);
}

// The save answer equals what get_fsrs_settings gives afterwards, and its parameters are the
// stored text itself.
TEST(FsrsSettingsTest, SaveStoresTheCompactTextAndAnswersItReadBack) {
  MemoryRow row(kSeedText);
  const std::string before = (*get_fsrs_settings(row))["parameterVersion"].get<std::string>();

  // Saving the stored values again keeps the version tag.
  auto same = save_fsrs_settings(row, default_fsrs_parameters(), kNow);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ((*same)["parameterVersion"], before);
  // Saving the defaults stores the seed text exactly and stamps the time it was given.
  EXPECT_EQ(row.text, kSeedText);
  EXPECT_EQ(row.updated_at, kNow);

  FsrsParameters changed = default_fsrs_parameters();
  changed.learning_steps_minutes = {5};
  changed.enable_fuzz = true;
  auto saved = save_fsrs_settings(row, changed, kNow + std::chrono::seconds(1));
  ASSERT_TRUE(saved.ok());
  // Changing a step list and fuzz changes the parameter tag but leaves the algorithm version as it
  // was.
  EXPECT_NE((*saved)["parameterVersion"], before);
  EXPECT_EQ((*saved)["algorithmVersion"], std::string(kFsrsAlgorithmVersion));
  EXPECT_EQ(json::write((*saved)["parameters"]), row.text);
  EXPECT_EQ(*parse_fsrs_parameters(row.text), changed);
  EXPECT_EQ(json::write(*get_fsrs_settings(row)), json::write(*saved));
}

// Invalid records are refused by validation before save is called, so saves stays at zero; a
// failing save on a valid record also leaves the text alone, and both kinds of failure answer
// kGenericPublicError.
TEST(FsrsSettingsTest, RefusedSaveLeavesTheRowAlone) {
  MemoryRow row(kSeedText);
  std::vector<FsrsParameters> invalid(3, default_fsrs_parameters());
  // Dropping the last weight leaves 20, one under the required 21.
  invalid[0].weights.pop_back();
  invalid[1].request_retention = 0.0f;
  invalid[2].learning_steps_minutes = {10, 5};
  for (const auto& p : invalid) {
    auto stored = store_fsrs_settings(row, p, kNow);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), AppError::InvalidFsrsSettings);
    EXPECT_EQ(save_fsrs_settings(row, p, kNow).error(), kGenericPublicError);
  }
  EXPECT_EQ(row.saves, 0);
  EXPECT_EQ(row.text, kSeedText);

  row.fail_save = true;
  FsrsParameters valid = default_fsrs_parameters();
  valid.maximum_interval = 365;
  EXPECT_EQ(save_fsrs_settings(row, valid, kNow).error(), kGenericPublicError);
  EXPECT_EQ(row.text, kSeedText);
}

// A row whose text no longer reads does not block a save, since saving does not depend on the
// stored text, and the valid save replaces it with the compact seed text.
TEST(FsrsSettingsTest, SavingAValidSetRepairsABrokenRow) {
  MemoryRow row("{\"broken\":true}");
  ASSERT_FALSE(get_fsrs_settings(row).ok());
  ASSERT_TRUE(save_fsrs_settings(row, default_fsrs_parameters(), kNow).ok());
  EXPECT_TRUE(get_fsrs_settings(row).ok());
  EXPECT_EQ(row.text, kSeedText);
}

}  // namespace
}  // namespace yarno::domain
