// Settings rows: seeded values, round trips, read-backs, and the errors for rows that are
// missing or hold values this program does not recognise.

#include "database/settings.hpp"

#include "database_test_support.hpp"

namespace yarno::database {
namespace {

using testing::kSeededFsrsParameters;

// Fixture giving each test its own in-memory database. Its helpers run raw SQL through
// with_connection, returning an empty Status so that the surrounding call reports success.
class SettingsRows : public ::testing::Test {
 protected:
  // Also called by hand inside a test loop. Each call replaces database_ with a freshly seeded
  // database, so the previous one is dropped.
  void SetUp() override {
    database_ = testing::memory_database();
    ASSERT_TRUE(database_);
  }

  // Statements run here bypass the settings functions. Tests use this to delete or alter rows
  // directly, and assert that the connection call itself succeeded.
  void exec(const std::string& sql) {
    ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      testing::exec_ok(connection, sql);
      return {};
    }).ok());
  }

  // Uses EXPECT rather than ASSERT so a failing query still returns, with an empty vector. The
  // expected strings in these tests show each row as its columns joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      out = testing::query_rows(connection, sql);
      return {};
    }).ok());
    return out;
  }

  // Stores a value that the table's own check would refuse, as a damaged or foreign file might.
  void store_unchecked(const std::string& sql) { exec("PRAGMA ignore_check_constraints=ON;" + sql + ";PRAGMA ignore_check_constraints=OFF;"); }

  // Builds fixed UTC times as offsets from one constant base, so stored timestamps can be compared
  // as exact text. With millis left at 0, the stored text carries no fraction.
  static UtcTime at(int seconds, int millis = 0) {
    return UtcTime{std::chrono::seconds(1'780'000'000 + seconds) + std::chrono::milliseconds(millis)};
  }

  // Shared pointer to the database under test; reassigned on every SetUp call.
  std::shared_ptr<Database> database_;
};

TEST_F(SettingsRows, ANewFileReadsTheSeededValues) {
  Database& db = *database_;
  EXPECT_EQ(*reading_font(db), ReadingFont::Rounded);
  EXPECT_EQ(*appearance_preference(db), AppearancePreference::Auto);
  EXPECT_EQ(*ai_explanation_language(db), AiExplanationLanguage::English);
  EXPECT_EQ(*anilist_progress_sync_mode(db), AniListProgressSyncMode::AskFirst);
  // The first field is the batch size, as the batch-size test below constructs it.
  EXPECT_EQ(*official_review_settings(db), (OfficialReviewSettings{20, OfficialReviewOrdering::Available, true}));
  EXPECT_EQ(*subtitle_overlay_style(db), (SubtitleOverlayStyle{"#3fbf9b", "#f5b940", "#f97e6d", "#ffffff"}));
  EXPECT_EQ(*fsrs_parameters_json(db), kSeededFsrsParameters);
}

// Each loop ends on the seeded value. The rows checked afterwards therefore hold the seeds with
// new timestamps. Only appearance is saved once more, as Dark.
TEST_F(SettingsRows, OneWordSettingsRoundTripEveryValueWithTheirTime) {
  Database& db = *database_;
  for (ReadingFont font : {ReadingFont::Gothic, ReadingFont::Mincho, ReadingFont::Handwriting, ReadingFont::Rounded}) {
    EXPECT_EQ(*save_reading_font(db, font, at(1)), font);
    EXPECT_EQ(*reading_font(db), font);
  }
  for (auto value : {AppearancePreference::Light, AppearancePreference::Dark, AppearancePreference::Auto}) {
    EXPECT_EQ(*save_appearance_preference(db, value, at(2)), value);
    EXPECT_EQ(*appearance_preference(db), value);
  }
  for (auto value : {AiExplanationLanguage::Japanese, AiExplanationLanguage::English}) {
    EXPECT_EQ(*save_ai_explanation_language(db, value, at(3)), value);
    EXPECT_EQ(*ai_explanation_language(db), value);
  }
  for (auto value : {AniListProgressSyncMode::Automatic, AniListProgressSyncMode::Never, AniListProgressSyncMode::AskFirst}) {
    EXPECT_EQ(*save_anilist_progress_sync_mode(db, value, at(4)), value);
    EXPECT_EQ(*anilist_progress_sync_mode(db), value);
  }
  // Stored texts and the program's own time form (offset +00:00, fraction only when needed).
  ASSERT_TRUE(save_appearance_preference(db, AppearancePreference::Dark, at(5, 250)).ok());
  // The last font save used at(1), so the time has whole seconds and no fraction.
  EXPECT_EQ(rows("SELECT font, updated_at FROM reading_font_settings"),
            std::vector<std::string>{"rounded|2026-05-28T20:26:41+00:00"});
  // at(5, 250) adds 250 ms, which shows up as the ".250" fraction in the stored time.
  EXPECT_EQ(rows("SELECT preference, updated_at FROM appearance_settings"),
            std::vector<std::string>{"dark|2026-05-28T20:26:45.250+00:00"});
  // The stored form is snake case. The camel-case "askFirst" is rejected as unrecognised in a
  // later test.
  EXPECT_EQ(rows("SELECT mode FROM anilist_progress_sync_settings"), std::vector<std::string>{"ask_first"});
}

// These five saves behave as upserts. Deleting their single rows makes reads fail with a Database
// error until the next save writes the row again.
TEST_F(SettingsRows, AMissingRowFailsReadsAndTheNextUpsertRecreatesIt) {
  Database& db = *database_;
  for (const char* table : {"reading_font_settings", "appearance_settings", "ai_explanation_settings",
                            "anilist_progress_sync_settings", "subtitle_overlay_settings"}) {
    exec(std::string("DELETE FROM ") + table);
  }
  EXPECT_EQ(reading_font(db).error(), AppError::Database);
  EXPECT_EQ(appearance_preference(db).error(), AppError::Database);
  EXPECT_EQ(ai_explanation_language(db).error(), AppError::Database);
  EXPECT_EQ(anilist_progress_sync_mode(db).error(), AppError::Database);
  EXPECT_EQ(subtitle_overlay_style(db).error(), AppError::Database);

  EXPECT_TRUE(save_reading_font(db, ReadingFont::Mincho, at(1)).ok());
  EXPECT_EQ(*reading_font(db), ReadingFont::Mincho);
  EXPECT_TRUE(save_appearance_preference(db, AppearancePreference::Light, at(1)).ok());
  EXPECT_EQ(*appearance_preference(db), AppearancePreference::Light);
  EXPECT_TRUE(save_ai_explanation_language(db, AiExplanationLanguage::Japanese, at(1)).ok());
  EXPECT_EQ(*ai_explanation_language(db), AiExplanationLanguage::Japanese);
  EXPECT_TRUE(save_anilist_progress_sync_mode(db, AniListProgressSyncMode::Never, at(1)).ok());
  EXPECT_EQ(*anilist_progress_sync_mode(db), AniListProgressSyncMode::Never);
  SubtitleOverlayStyle style{"#000000", "#111111", "#222222", "#333333"};
  // A save returns the value it stored, so the comparison also confirms the round trip.
  EXPECT_EQ(*save_subtitle_overlay_style(db, style, at(1)), style);

  // The official review and FSRS saves update in place: without a row the read-back fails.
  exec("DELETE FROM official_review_settings; DELETE FROM fsrs_settings;");
  EXPECT_EQ(official_review_settings(db).error(), AppError::Database);
  // Unlike the five upserts above, this save finds no row to update and fails.
  EXPECT_EQ(save_official_review_settings(db, {}, at(1)).error(), AppError::Database);
  EXPECT_EQ(fsrs_parameters_json(db).error(), AppError::Database);
  EXPECT_EQ(save_fsrs_parameters_json(db, kSeededFsrsParameters, at(1)).error(), AppError::Database);
  // The failed save left nothing behind; the table is still empty.
  EXPECT_TRUE(rows("SELECT * FROM official_review_settings").empty());
}

TEST_F(SettingsRows, UnrecognisedStoredValuesFailWithTheirOwnErrors) {
  struct Case {
    const char* name;
    const char* corrupt;
    std::function<AppError::Variant(Database&)> read;
    AppError::Variant expected;
  };
  // Collapses a read result to an error variant. Success becomes Variant(255), so even a read that
  // wrongly succeeds yields something comparable with the expected variant.
  auto variant_of = [](const auto& result) { return result.ok() ? AppError::Variant(255) : result.error().variant(); };
  // The one-word settings and the overlay style report UnsupportedDatabaseVersion for an
  // unrecognised stored value. An unknown review ordering instead surfaces as a plain Database
  // error.
  const std::vector<Case> cases = {
      {"font with a capital", "UPDATE reading_font_settings SET font='Rounded'",
       [&](Database& db) { return variant_of(reading_font(db)); }, AppError::UnsupportedDatabaseVersion},
      {"unknown appearance", "UPDATE appearance_settings SET preference='sepia'",
       [&](Database& db) { return variant_of(appearance_preference(db)); }, AppError::UnsupportedDatabaseVersion},
      {"unknown AI language", "UPDATE ai_explanation_settings SET language='french'",
       [&](Database& db) { return variant_of(ai_explanation_language(db)); }, AppError::UnsupportedDatabaseVersion},
      {"sync mode in its JSON form", "UPDATE anilist_progress_sync_settings SET mode='askFirst'",
       [&](Database& db) { return variant_of(anilist_progress_sync_mode(db)); }, AppError::UnsupportedDatabaseVersion},
      {"malformed overlay colour", "UPDATE subtitle_overlay_settings SET review_color='#12345'",
       [&](Database& db) { return variant_of(subtitle_overlay_style(db)); }, AppError::UnsupportedDatabaseVersion},
      {"unknown review ordering", "UPDATE official_review_settings SET ordering='random'",
       [&](Database& db) { return variant_of(official_review_settings(db)); }, AppError::Database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a fresh, seeded database, so the corruption from the previous case
    // cannot affect the next read.
    SetUp();
    // The table's check constraint would refuse these values, so they are written with checks
    // switched off.
    store_unchecked(c.corrupt);
    EXPECT_EQ(c.read(*database_), c.expected);
  }
}

TEST_F(SettingsRows, OverlayColoursKeepTheirCaseAndMalformedOnesAreRefused) {
  Database& db = *database_;
  // Upper and mixed case colours are stored and returned exactly as given, not normalised.
  SubtitleOverlayStyle upper{"#ABCDEF", "#00FF7f", "#f97e6d", "#FFFFFF"};
  EXPECT_EQ(*save_subtitle_overlay_style(db, upper, at(1)), upper);
  EXPECT_EQ(*subtitle_overlay_style(db), upper);

  // Refused forms: a non-hex digit, a missing '#', five digits, seven digits, an empty string, and
  // trailing bytes that are not hex digits.
  for (const char* bad : {"#abcdeg", "abcdef1", "#abcde", "#abcdef0", "", "#ABCDE\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    SubtitleOverlayStyle style = upper;
    style.furigana_color = bad;
    // A malformed colour is refused before anything is written. The read on the next line still
    // returns the earlier style.
    EXPECT_EQ(save_subtitle_overlay_style(db, style, at(2)).error(), AppError::InvalidImport);
    EXPECT_EQ(*subtitle_overlay_style(db), upper);
  }
}

// Probes both edges of the allowed range 1 to 100: 0 and 101 are refused, 1 and 100 are accepted.
TEST_F(SettingsRows, OfficialReviewBatchSizesOutsideOneToAHundredAreRefused) {
  Database& db = *database_;
  struct Case {
    std::uint32_t batch_size;
    bool accepted;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{100, true}, Case{101, false}}) {
    SCOPED_TRACE(c.batch_size);
    OfficialReviewSettings settings{c.batch_size, OfficialReviewOrdering::SubjectType, false};
    auto saved = save_official_review_settings(db, settings, at(1));
    if (c.accepted) {
      ASSERT_TRUE(saved.ok());
      EXPECT_EQ(*saved, settings);
      EXPECT_EQ(*official_review_settings(db), settings);
    } else {
      // Refused batch sizes get their own error variant and leave the stored row untouched.
      EXPECT_EQ(saved.error(), AppError::InvalidOfficialReviewSettings);
    }
  }
  // The last accepted save was 100 at at(1); the refused 101 did not overwrite it. The ordering is
  // stored in camel case and the disabled audio flag as 0.
  EXPECT_EQ(rows("SELECT batch_size, ordering, pronunciation_audio_enabled, updated_at FROM official_review_settings"),
            std::vector<std::string>{"100|subjectType|0|2026-05-28T20:26:41+00:00"});
  // Covers the two orderings not yet saved in this test.
  for (auto ordering : {OfficialReviewOrdering::Shuffled, OfficialReviewOrdering::Available}) {
    OfficialReviewSettings settings{7, ordering, true};
    EXPECT_EQ(*save_official_review_settings(db, settings, at(3)), settings);
  }
}

TEST_F(SettingsRows, FsrsParametersAreStoredAndReadByteForByte) {
  Database& db = *database_;
  // Arbitrary valid JSON text, used to check that the stored text is returned unchanged rather
  // than reformatted.
  const std::string text =
      R"({"requestRetention":0.85,"maximumInterval":365,"weights":[1,2],"enableFuzz":true,"enableShortTerm":false,"learningStepsMinutes":[],"relearningStepsMinutes":[5]})";
  EXPECT_EQ(*save_fsrs_parameters_json(db, text, at(1)), text);
  EXPECT_EQ(*fsrs_parameters_json(db), text);
  EXPECT_EQ(rows("SELECT updated_at FROM fsrs_settings"), std::vector<std::string>{"2026-05-28T20:26:41+00:00"});

  // Text that is not JSON is refused by the table and leaves the row as it was.
  EXPECT_EQ(save_fsrs_parameters_json(db, "{not json", at(2)).error(), AppError::Database);
  // The refused save did not touch the earlier text.
  EXPECT_EQ(*fsrs_parameters_json(db), text);

  // The bare-connection read serves callers that already hold the lock.
  EXPECT_TRUE(db.in_transaction([&](Connection& connection) -> Status {
    // Runs inside in_transaction on the connection it hands over, rather than through Database.
    EXPECT_EQ(*fsrs_parameters_json_tx(connection), text);
    return {};
  }).ok());
}

// Conversions between enum values and their stored texts are exact. Matching is case-sensitive and
// does no trimming, so "subjecttype" and a trailing space both yield nullopt.
TEST(SettingsTexts, StoredTextsReadBackExactly) {
  EXPECT_EQ(stored_text(AniListProgressSyncMode::AskFirst), "ask_first");
  EXPECT_EQ(stored_text(OfficialReviewOrdering::SubjectType), "subjectType");
  EXPECT_EQ(from_stored_text<OfficialReviewOrdering>("subjectType"), OfficialReviewOrdering::SubjectType);
  EXPECT_EQ(from_stored_text<OfficialReviewOrdering>("subjecttype"), std::nullopt);
  EXPECT_EQ(from_stored_text<ReadingFont>("handwriting"), ReadingFont::Handwriting);
  EXPECT_EQ(from_stored_text<ReadingFont>("handwriting "), std::nullopt);
  // The hex check accepts mixed-case digits and rejects any character outside 0-9, a-f and A-F.
  EXPECT_TRUE(is_hex_color("#09afAF"));
  EXPECT_FALSE(is_hex_color("#09afAG"));
}

}  // namespace
}  // namespace yarno::database
