/*
 * Checks how preference texts decode and how the database store keeps them. Every appearance text
 * must decode the same way as a plain JSON string and as an object whose only key is that text.
 * Every reading-font text must come back unchanged through to_text. A store opened twice on one
 * in-memory database reads Auto and Rounded before any save, then the values last saved.
 */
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
  // Matching is exact: this text is refused, and the error must list the accepted lowercase
  // spellings.
  auto refused = decode_reading_font(Json("Gothic"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("`rounded`, `gothic`, `mincho`, `handwriting`"), std::string::npos);
}

TEST(DatabasePreferenceStoreTest, ReadsTheSeedsAndKeepsWhatWasSaved) {
  auto db = database::Database::open_in_memory();
  ASSERT_TRUE(db.ok());
  DatabasePreferenceStore store(*db);
  EXPECT_EQ(*store.appearance_preference(), AppearancePreference::Auto);
  EXPECT_EQ(*store.reading_font(), ReadingFont::Rounded);
  UtcTime now(1'765'000'000s);
  EXPECT_EQ(*store.save_appearance_preference(AppearancePreference::Dark, now), AppearancePreference::Dark);
  EXPECT_EQ(*store.save_reading_font(ReadingFont::Handwriting, now), ReadingFont::Handwriting);
  // A second store on the same database shows that the saves reached the database and were not
  // only held by the first store.
  DatabasePreferenceStore reopened(*db);
  EXPECT_EQ(*reopened.appearance_preference(), AppearancePreference::Dark);
  EXPECT_EQ(*reopened.reading_font(), ReadingFont::Handwriting);
}

}  // namespace
}  // namespace yarno::app
