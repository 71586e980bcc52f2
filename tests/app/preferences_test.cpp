#include <gtest/gtest.h>

#include "app/database_preference_store.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;

TEST(PreferenceDecodingTest, AcceptsExactTextsAndTheOneKeyObjectForm) {
  for (std::string_view text : kAppearanceTexts) {
    auto plain = decode_appearance(Json(std::string(text)));
    auto object = decode_appearance(Json{{std::string(text), nullptr}});
    ASSERT_TRUE(plain.ok() && object.ok()) << text;
    EXPECT_EQ(to_text(*plain), text);
    EXPECT_EQ(*plain, *object);
  }
  for (std::string_view text : kReadingFontTexts) {
    auto font = decode_reading_font(Json(std::string(text)));
    ASSERT_TRUE(font.ok()) << text;
    EXPECT_EQ(to_text(*font), text);
  }
  auto refused = decode_reading_font(Json("Gothic"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("`rounded`, `gothic`, `mincho`, `handwriting`"), std::string::npos);
}

// The single-row settings tables as the schema creates and seeds them.
constexpr const char* kSettingsSchema = R"sql(
  CREATE TABLE appearance_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    preference TEXT NOT NULL,
    updated_at TEXT NOT NULL) STRICT;
  INSERT INTO appearance_settings VALUES (1, 'auto', '2026-01-01T00:00:00+00:00');
  CREATE TABLE reading_font_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    font TEXT NOT NULL,
    updated_at TEXT NOT NULL) STRICT;
  INSERT INTO reading_font_settings VALUES (1, 'rounded', '2026-01-01T00:00:00+00:00');
)sql";

class DatabasePreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::Database::open_in_memory();
    ASSERT_TRUE(db.ok());
    db_ = *db;
    ASSERT_TRUE(exec(kSettingsSchema).ok());
    store_ = std::make_unique<DatabasePreferenceStore>(db_);
  }
  Status exec(const char* sql) {
    return db_->with_connection([&](database::Connection& c) { return c.exec(sql); });
  }
  std::string stored(const char* sql) {
    auto text = db_->with_connection([&](database::Connection& c) -> Result<std::string> {
      YARNO_TRY_ASSIGN(auto statement, c.prepare(sql));
      YARNO_TRY(statement.step());
      return statement.column_text(0);
    });
    return text.ok() ? *text : "<error>";
  }

  std::shared_ptr<database::Database> db_;
  std::unique_ptr<DatabasePreferenceStore> store_;
};

TEST_F(DatabasePreferenceStoreTest, ReadsTheSeedsAndWritesValueAndTime) {
  EXPECT_EQ(*store_->appearance_preference(), AppearancePreference::Auto);
  EXPECT_EQ(*store_->reading_font(), ReadingFont::Rounded);
  UtcTime now(1'765'000'000s);
  EXPECT_EQ(*store_->save_appearance_preference(AppearancePreference::Dark, now), AppearancePreference::Dark);
  EXPECT_EQ(*store_->save_reading_font(ReadingFont::Handwriting, now), ReadingFont::Handwriting);
  EXPECT_EQ(*store_->appearance_preference(), AppearancePreference::Dark);
  EXPECT_EQ(*store_->reading_font(), ReadingFont::Handwriting);
  EXPECT_EQ(stored("SELECT preference || ' ' || updated_at FROM appearance_settings"),
            "dark " + format_rfc3339(now));
}

TEST_F(DatabasePreferenceStoreTest, StoredTextsOutsideTheSetAreAnUnsupportedVersion) {
  ASSERT_TRUE(exec("UPDATE reading_font_settings SET font='Rounded'; UPDATE appearance_settings SET preference='dim'").ok());
  auto font = store_->reading_font();
  auto theme = store_->appearance_preference();
  ASSERT_FALSE(font.ok());
  ASSERT_FALSE(theme.ok());
  EXPECT_EQ(font.error(), AppError::UnsupportedDatabaseVersion);
  EXPECT_EQ(theme.error(), AppError::UnsupportedDatabaseVersion);
}

TEST_F(DatabasePreferenceStoreTest, AMissingRowFailsTheReadAndTheNextSaveRecreatesIt) {
  ASSERT_TRUE(exec("DELETE FROM reading_font_settings").ok());
  auto font = store_->reading_font();
  ASSERT_FALSE(font.ok());
  EXPECT_EQ(font.error(), AppError::Database);
  ASSERT_TRUE(store_->save_reading_font(ReadingFont::Gothic, UtcTime(1s)).ok());
  EXPECT_EQ(*store_->reading_font(), ReadingFont::Gothic);
}

TEST_F(DatabasePreferenceStoreTest, WithoutTheTablesEveryCallIsADatabaseError) {
  ASSERT_TRUE(exec("DROP TABLE appearance_settings").ok());
  auto saved = store_->save_appearance_preference(AppearancePreference::Light, UtcTime(1s));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), AppError::Database);
}

}  // namespace
}  // namespace yarno::app
