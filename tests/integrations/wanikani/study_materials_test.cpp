/*
 * Checks the study-material parser against one fixture resource: a clean parse yields the id,
 * subject, synonyms, hidden flag and update time and writes nothing to its sink, and each
 * malformed variant is refused with ProviderUnavailable. Variants come from with(), which replaces
 * the value at a JSON pointer in the fixture or, given nullopt, removes it. CapturedLines collects
 * what the parser writes, so each refusal can be checked for exactly one line (a fixed prefix plus
 * a detail) or for none.
 */
#include <gtest/gtest.h>

#include "integrations/wanikani/fixtures.hpp"
#include "integrations/wanikani/provider/study_materials.hpp"

namespace yarno::integrations::wanikani::provider {
namespace {

using testing::CapturedLines;
using testing::fixture;
using testing::with;

// The update time is kept as the fixture's text, fraction and offset included, not rewritten.
TEST(WaniKaniStudyMaterialTest, ParsesSynonymsHiddenAndTheUpdateTime) {
  CapturedLines captured;
  auto material = parse_study_material(fixture("study_material.json"), captured.sink());
  ASSERT_TRUE(material.ok());
  EXPECT_TRUE(captured.lines.empty());
  EXPECT_EQ(material->id, 65231u);
  EXPECT_EQ(material->subject_id, 2467u);
  EXPECT_EQ(material->subject_type, "vocabulary");
  EXPECT_EQ(material->meaning_synonyms, (std::vector<std::string>{"single thing", "one item"}));
  EXPECT_FALSE(material->hidden);
  EXPECT_EQ(material->data_updated_at, "2024-01-05T10:00:00.123456+00:00");

  // A missing hidden key reads as false, but an explicit null is refused in the next test.
  auto no_hidden = parse_study_material(with(fixture("study_material.json"), "/data/hidden", std::nullopt));
  ASSERT_TRUE(no_hidden.ok());
  EXPECT_FALSE(no_hidden->hidden);
  auto hidden = parse_study_material(with(fixture("study_material.json"), "/data/hidden", true));
  ASSERT_TRUE(hidden.ok());
  EXPECT_TRUE(hidden->hidden);
  auto empty = parse_study_material(with(fixture("study_material.json"), "/data/meaning_synonyms", Json::array()));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->meaning_synonyms.empty());
  // Sixty-four synonyms of 256 characters each are the largest list and longest entry accepted; 65
  // entries, or one entry of 257, are refused below.
  auto sixty_four = parse_study_material(
      with(fixture("study_material.json"), "/data/meaning_synonyms", Json(std::vector<Json>(64, std::string(256, 's')))));
  EXPECT_TRUE(sixty_four.ok());
}

TEST(WaniKaniStudyMaterialTest, EachRefusalWritesItsLineOrNone) {
  // Every written refusal line begins with this prefix, which names the resource kind.
  const std::string prefix = "Yarno WaniKani sync rejected provider data: study_material: ";
  struct Case {
    const char* name;
    Json resource;
    std::optional<std::string> detail;  // none: refused without a line
  };
  // Faults in the resource's shape name id=65231 (the fixture's id), the field and its JSON kind;
  // the "no id" line has no id to give. Faults inside a single synonym are refused without any
  // line.
  const Case cases[] = {
      {"no id", with(fixture("study_material.json"), "/id", std::nullopt), "resource id field kind=missing"},
      {"plural object", with(fixture("study_material.json"), "/object", "study_materials"), "id=65231 object field kind=string"},
      {"object null", with(fixture("study_material.json"), "/object", nullptr), "id=65231 object field kind=null"},
      {"no update time at the resource level", with(fixture("study_material.json"), "/data_updated_at", std::nullopt),
       "id=65231 field=data_updated_at"},
      {"update time null", with(fixture("study_material.json"), "/data_updated_at", nullptr), "id=65231 field=data_updated_at"},
      {"data a string", with(fixture("study_material.json"), "/data", "x"), "id=65231 data field kind=string"},
      {"subject id negative", with(fixture("study_material.json"), "/data/subject_id", -1), "id=65231 field=subject_id kind=number"},
      {"subject type unknown", with(fixture("study_material.json"), "/data/subject_type", "vocab"),
       "id=65231 field=subject_type kind=string"},
      {"hidden null", with(fixture("study_material.json"), "/data/hidden", nullptr), "id=65231 field=hidden kind=null"},
      {"hidden a number", with(fixture("study_material.json"), "/data/hidden", 0), "id=65231 field=hidden kind=number"},
      {"no synonyms", with(fixture("study_material.json"), "/data/meaning_synonyms", std::nullopt),
       "id=65231 field=meaning_synonyms kind=missing"},
      {"synonyms an object", with(fixture("study_material.json"), "/data/meaning_synonyms", Json::object()),
       "id=65231 field=meaning_synonyms kind=object"},
      {"65 synonyms", with(fixture("study_material.json"), "/data/meaning_synonyms", Json(std::vector<Json>(65, "s"))),
       "id=65231 field=meaning_synonyms count=65 exceeded limit=64"},
      {"synonym of 257", with(fixture("study_material.json"), "/data/meaning_synonyms/0", std::string(257, 's')), std::nullopt},
      {"synonym a number", with(fixture("study_material.json"), "/data/meaning_synonyms/1", 5), std::nullopt},
      {"synonym empty", with(fixture("study_material.json"), "/data/meaning_synonyms/1", ""), std::nullopt},
  };
  for (const auto& c : cases) {
    CapturedLines captured;
    auto material = parse_study_material(c.resource, captured.sink());
    ASSERT_FALSE(material.ok()) << c.name;
    EXPECT_EQ(material.error(), AppError::ProviderUnavailable) << c.name;
    // A case with a detail must log exactly that one line; a case without one must log nothing.
    if (c.detail) {
      ASSERT_EQ(captured.lines.size(), 1u) << c.name;
      EXPECT_EQ(captured.lines[0], prefix + *c.detail) << c.name;
    } else {
      EXPECT_TRUE(captured.lines.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace yarno::integrations::wanikani::provider
