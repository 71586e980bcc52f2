#include "integrations/anilist/schema/characters.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/json.hpp"

namespace yarno::integrations::anilist::schema {
namespace {

using OJson = nlohmann::ordered_json;
using anime::CharacterRole;

OJson edge(std::uint64_t id, OJson name, OJson role = "MAIN") {
  return {{"role", std::move(role)}, {"node", {{"id", id}, {"name", std::move(name)}}}};
}

// The first characters of Frieren as AniList lists them.
OJson frieren_page(std::uint32_t page = 1) {
  return {{"Media",
           {{"id", 154587},
            {"isAdult", false},
            {"characters",
             {{"pageInfo", {{"currentPage", page}, {"hasNextPage", true}}},
              {"edges",
               {edge(176754, {{"full", "Frieren"}, {"native", "フリーレン"}, {"alternative", OJson::array()}}),
                edge(176755, {{"full", "Fern"}, {"native", "フェルン"}, {"alternative", OJson::array()}}),
                edge(176756, {{"full", "Stark"}, {"native", "シュタルク"}, {"alternative", {""}}}, "SUPPORTING")}}}}}}};
}

Decoded<CharactersData> decode(const OJson& data) {
  auto parsed = json::parse_strict(data.dump());
  if (!parsed.ok()) return fail(parsed.error());
  return CharactersData::decode(*parsed);
}

Checked<CharacterPage> page_of(const OJson& data, std::uint64_t media_id = 154587, std::uint32_t page = 1) {
  auto decoded = decode(data);
  if (!decoded.ok()) return fail(AniListRequestError{AniListRequestErrorKind::Unavailable, {}});
  return character_page(std::move(decoded).value(), media_id, page);
}

TEST(AniListCharacterPage, RealPageConverts) {
  OJson data = frieren_page();
  data["Media"]["characters"]["edges"][2]["node"]["name"]["alternative"] = OJson::array();
  auto page = page_of(data);
  ASSERT_TRUE(page.ok());
  EXPECT_TRUE(page->has_next_page);
  ASSERT_EQ(page->characters.size(), 3u);
  EXPECT_EQ(page->characters[0], (anime::CharacterMetadata{"176754", "Frieren", {"フリーレン"}, CharacterRole::main}));
  EXPECT_EQ(page->characters[2].role, CharacterRole::supporting);
}

TEST(AniListCharacterPage, PageChecks) {
  using Edit = std::function<void(OJson&)>;
  OJson& (*characters)(OJson&) = [](OJson& d) -> OJson& { return d["Media"]["characters"]; };
  struct Case {
    const char* name;
    Edit edit;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Media null", [](OJson& d) { d["Media"] = nullptr; }, false},
      {"isAdult true", [](OJson& d) { d["Media"]["isAdult"] = true; }, false},
      {"isAdult missing", [](OJson& d) { d["Media"].erase("isAdult"); }, false},
      {"other media id", [](OJson& d) { d["Media"]["id"] = 52991; }, false},
      {"page 2 answered", [=](OJson& d) { characters(d)["pageInfo"]["currentPage"] = 2; }, false},
      {"pageInfo missing", [=](OJson& d) { characters(d).erase("pageInfo"); }, false},
      {"characters null", [](OJson& d) { d["Media"]["characters"] = nullptr; }, false},
      {"edges null", [=](OJson& d) { characters(d)["edges"] = nullptr; }, false},
      {"null edge", [=](OJson& d) { characters(d)["edges"][1] = nullptr; }, false},
      {"node missing", [=](OJson& d) { characters(d)["edges"][1].erase("node"); }, false},
      {"node id 0", [=](OJson& d) { characters(d)["edges"][1]["node"]["id"] = 0; }, false},
      {"node id 2147483648", [=](OJson& d) { characters(d)["edges"][1]["node"]["id"] = 2147483648u; }, false},
      {"node id 2147483647", [=](OJson& d) { characters(d)["edges"][1]["node"]["id"] = 2147483647; }, true},
      {"name missing", [=](OJson& d) { characters(d)["edges"][1]["node"].erase("name"); }, false},
      {"full and native absent",
       [=](OJson& d) { characters(d)["edges"][1]["node"]["name"] = {{"full", nullptr}, {"native", nullptr}}; }, false},
      {"full blank, native present",
       [=](OJson& d) { characters(d)["edges"][1]["node"]["name"]["full"] = "   "; }, false},
      {"hasNextPage missing", [=](OJson& d) { characters(d)["pageInfo"].erase("hasNextPage"); }, false},
      {"empty alternative", [=](OJson& d) { characters(d)["edges"][1]["node"]["name"]["alternative"] = {"  "}; },
       false},
      {"full with a tab", [=](OJson& d) { characters(d)["edges"][1]["node"]["name"]["full"] = "Fe\trn"; }, false},
      {"129-character native",
       [=](OJson& d) { characters(d)["edges"][1]["node"]["name"]["native"] = std::string(129, 'n'); }, false},
      {"unknown keys", [=](OJson& d) { characters(d)["edges"][1]["voiceActors"] = OJson::array(); }, true},
  };
  for (const auto& c : cases) {
    OJson data = frieren_page();
    characters(data)["edges"][2]["node"]["name"]["alternative"] = OJson::array();
    c.edit(data);
    auto page = page_of(data);
    ASSERT_EQ(page.ok(), c.accepted) << c.name;
    if (!c.accepted) EXPECT_EQ(page.error(), AniListRequestError::invalid_data()) << c.name;
  }
}

TEST(AniListCharacterPage, EdgeCounts) {
  auto with_edges = [](std::size_t count) {
    OJson edges = OJson::array();
    for (std::size_t i = 0; i < count; ++i) edges.push_back(edge(1000 + i, {{"full", "Name " + std::to_string(i)}}));
    return OJson{{"Media",
                  {{"id", 21},
                   {"isAdult", false},
                   {"characters", {{"pageInfo", {{"currentPage", 1}, {"hasNextPage", false}}}, {"edges", edges}}}}}};
  };
  auto empty = page_of(with_edges(0), 21);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->characters.empty());
  EXPECT_FALSE(empty->has_next_page);
  EXPECT_EQ(page_of(with_edges(25), 21)->characters.size(), 25u);
  EXPECT_FALSE(page_of(with_edges(26), 21).ok());

  OJson twice = with_edges(0);
  twice["Media"]["characters"]["edges"] = {edge(7, {{"full", "Luffy"}}), edge(7, {{"full", "Luffy"}})};
  EXPECT_EQ(page_of(twice, 21)->characters.size(), 2u);
}

TEST(AniListCharacterPage, NamesAndAliases) {
  struct Case {
    const char* name;
    OJson names;
    bool accepted;
    std::string display;
    std::vector<std::string> aliases;
  };
  std::vector<std::string> thirty_one;
  for (int i = 0; i < 31; ++i) thirty_one.push_back("Alias " + std::to_string(i));
  std::vector<std::string> thirty_two = thirty_one;
  thirty_two.push_back("Alias 31");
  std::vector<std::string> expected_32 = {"ゼロ"};
  expected_32.insert(expected_32.end(), thirty_one.begin(), thirty_one.end());
  const std::vector<Case> cases = {
      {"full and native", {{"full", "Frieren"}, {"native", "フリーレン"}}, true, "Frieren", {"フリーレン"}},
      {"only native", {{"full", nullptr}, {"native", "フリーレン"}}, true, "フリーレン", {}},
      {"trimmed", {{"full", "  Frieren "}, {"native", " フリーレン"}}, true, "Frieren", {"フリーレン"}},
      {"case duplicates", {{"full", "Emilia"}, {"alternative", {"Zero", "ZERO", "zero"}}}, true, "Emilia", {"Zero"}},
      {"display case variant kept", {{"full", "Emilia"}, {"alternative", {"EMILIA", "Emilia"}}}, true, "Emilia",
       {"EMILIA"}},
      {"non-ASCII compared exactly", {{"full", "X"}, {"alternative", {"Émilie", "émilie"}}}, true, "X",
       {"Émilie", "émilie"}},
      {"32 candidates", {{"full", "Emilia"}, {"native", "ゼロ"}, {"alternative", thirty_one}}, true, "Emilia",
       expected_32},
      {"33 candidates", {{"full", "Emilia"}, {"native", "ゼロ"}, {"alternative", thirty_two}}, false, "", {}},
  };
  for (const auto& c : cases) {
    OJson data = {{"Media",
                   {{"id", 21},
                    {"isAdult", false},
                    {"characters",
                     {{"pageInfo", {{"currentPage", 1}, {"hasNextPage", false}}}, {"edges", {edge(9, c.names)}}}}}}};
    auto page = page_of(data, 21);
    ASSERT_EQ(page.ok(), c.accepted) << c.name;
    if (!c.accepted) continue;
    EXPECT_EQ(page->characters[0].name, c.display) << c.name;
    EXPECT_EQ(page->characters[0].alternative_names, c.aliases) << c.name;
  }
}

TEST(AniListCharacterPage, Roles) {
  const std::vector<std::pair<OJson, CharacterRole>> cases = {
      {"MAIN", CharacterRole::main},       {"SUPPORTING", CharacterRole::supporting},
      {"BACKGROUND", CharacterRole::background}, {"main", CharacterRole::other},
      {"CAMEO", CharacterRole::other},     {nullptr, CharacterRole::other},
  };
  for (const auto& [role, expected] : cases) {
    OJson data = {{"Media",
                   {{"id", 21},
                    {"isAdult", false},
                    {"characters",
                     {{"pageInfo", {{"currentPage", 1}, {"hasNextPage", false}}},
                      {"edges", {edge(9, {{"full", "Nami"}}, role)}}}}}}};
    EXPECT_EQ(page_of(data, 21)->characters[0].role, expected) << role.dump();
  }
}

TEST(AniListCharacterPage, AlternativeListDecoding) {
  for (const char* bad : {R"({"alternative":null})", R"({"alternative":[null]})", R"({"alternative":"Zero"})",
                          R"({"alternative":[1]})", R"({"full":1})"}) {
    auto parsed = json::parse_strict(bad);
    EXPECT_FALSE(CharacterNameNode::decode(*parsed).ok()) << bad;
  }
  auto missing = CharacterNameNode::decode(*json::parse_strict(R"({"full":"Nami"})"));
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->alternative.empty());
  EXPECT_FALSE(decode(OJson::parse(R"({"Media":{"id":-1}})")).ok());
  EXPECT_FALSE(decode(OJson::parse(R"({"Media":{"characters":{"pageInfo":{"currentPage":1.5}}}})")).ok());
}

}  // namespace
}  // namespace yarno::integrations::anilist::schema
