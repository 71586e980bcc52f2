// The FSRS settings row as the scheduling record: seeded defaults with their tags, saves that
// read back, and stored texts the program cannot use.

#include "database/fsrs_settings.hpp"

#include <regex>

#include "database/settings.hpp"
#include "database_test_support.hpp"

namespace yarno::database {
namespace {

// Each test gets its own in-memory database, so the settings row starts from the seeded defaults.
class FsrsSettingsRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = testing::memory_database();
    ASSERT_TRUE(database_);
  }
  // Writes parameters_json directly and bypasses the checks of the save path, so tests can plant
  // texts the program never writes.
  void store_raw(const std::string& text) {
    ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      YARNO_TRY(connection.execute("UPDATE fsrs_settings SET parameters_json=?1", text));
      return {};
    }).ok());
  }
  std::shared_ptr<Database> database_;
};

TEST_F(FsrsSettingsRowTest, ANewFileHoldsTheDefaultsWithTheirTags) {
  auto settings = fsrs_settings(*database_);
  ASSERT_TRUE(settings.ok()) << settings.error().text();
  EXPECT_EQ(settings->parameters, domain::default_fsrs_parameters());
  // The algorithm tag is a fixed-length text of 35 characters.
  EXPECT_EQ(settings->algorithm_version.size(), 35u);
  // The parameter tag is a fixed prefix plus 64 lowercase hex digits. It equals the version the
  // domain derives from the same parameters.
  EXPECT_TRUE(std::regex_match(settings->parameter_version, std::regex("yarno-fsrs-v1-[0-9a-f]{64}")));
  EXPECT_EQ(settings->parameter_version, *domain::fsrs_parameter_version(domain::default_fsrs_parameters()));
  // The seeded text is exactly what the domain writes for its defaults.
  EXPECT_EQ(*fsrs_parameters_json(*database_), domain::write_fsrs_parameters(domain::default_fsrs_parameters()));
}

TEST_F(FsrsSettingsRowTest, SavedParametersReadBackWithANewVersion) {
  const std::string before = fsrs_settings(*database_)->parameter_version;
  domain::FsrsParameters parameters = domain::default_fsrs_parameters();
  parameters.request_retention = 0.85f;
  parameters.learning_steps_minutes = {5};
  auto saved = save_fsrs_settings(*database_, parameters, UtcTime{std::chrono::seconds(1'780'000'000)});
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(saved->parameters, parameters);
  // Changing the parameters changes the derived tag.
  EXPECT_NE(saved->parameter_version, before);
  EXPECT_EQ(*fsrs_parameters_json(*database_), domain::write_fsrs_parameters(parameters));

  // Parameters outside the limits are refused and nothing is written.
  parameters.maximum_interval = 0;
  // A maximum_interval of 0 is refused with InvalidFsrsSettings.
  EXPECT_EQ(save_fsrs_settings(*database_, parameters, UtcTime{}).error(), AppError::InvalidFsrsSettings);
  // The row still holds 0.85, so the refused save left the earlier save in place.
  EXPECT_EQ(fsrs_settings(*database_)->parameters.request_retention, 0.85f);
}

TEST_F(FsrsSettingsRowTest, StoredTextsThatCannotBeUsedFailWithTheirErrors) {
  struct Case {
    const char* name;
    std::string stored;
    AppError::Variant expected;
  };
  std::string out_of_limits = domain::write_fsrs_parameters(domain::default_fsrs_parameters());
  // Raising the first "36500" in the default text by one keeps a well-formed record whose values
  // fall outside the limits.
  out_of_limits.replace(out_of_limits.find("36500"), 5, "36501");
  // Texts that do not parse as the record, including one that repeats a key, report
  // UnsupportedDatabaseVersion. A record that parses but lies outside the limits reports
  // InvalidFsrsSettings.
  const Case cases[] = {
      {"not the record", R"({"requestRetention":"high"})", AppError::UnsupportedDatabaseVersion},
      {"a key given twice", R"({"maximumInterval":1,"maximumInterval":2})", AppError::UnsupportedDatabaseVersion},
      {"outside the limits", out_of_limits, AppError::InvalidFsrsSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_raw(c.stored);
    EXPECT_EQ(fsrs_settings(*database_).error(), c.expected);
    // A read inside a transaction reports the same error as the plain read.
    EXPECT_TRUE(database_->in_transaction([&](Connection& connection) -> Status {
      EXPECT_EQ(fsrs_parameters_tx(connection).error(), c.expected);
      return {};
    }).ok());
  }
}

}  // namespace
}  // namespace yarno::database
