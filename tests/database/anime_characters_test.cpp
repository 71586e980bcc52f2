// The character catalogue: alias derivation, whole replacement and the summary list.

#include "database/anime_characters.hpp"

#include "anime_store_support.hpp"

namespace yarno::database {
namespace {

using integrations::anime::CharacterMetadata;
using integrations::anime::CharacterRole;
using testing::at;

// Fields follow CharacterMetadata's order. The role defaults to supporting, which is the
// provider_role the catalogue tests expect when none is given.
CharacterMetadata character(const std::string& id, const std::string& name, std::vector<std::string> alternatives = {},
                            CharacterRole role = CharacterRole::supporting) {
  return {id, name, std::move(alternatives), role};
}

// Each case lists, per character and in input order, what derive_character_aliases returns. The
// first entry is the trimmed full name, followed by lowercase name words and alternatives whose
// normalized form adds something new. "MORI!" repeats "mori", and "!!!" normalizes to nothing, so
// both vanish. A form held by two characters is dropped from both lists, so "Mori" alone ends with
// none. "Li" is refused as a two-letter ASCII word, while two-kanji words stay. Rin's whole name
// collides with Sakura's alternative "rin", so Rin is left with nothing.
TEST(CharacterAliases, DerivedAliasesAreUniqueWithinTheRefresh) {
  struct Case {
    std::string name;
    std::vector<CharacterMetadata> characters;
    std::vector<std::vector<std::string>> aliases;
  };
  const std::vector<Case> cases = {
      {"name, words and a repeated alternative",
       {character("1", "Kaito Mori", {"Mori", "MORI!", "!!!"})},
       {{"Kaito Mori", "kaito", "mori"}}},
      {"a shared word leaves both lists",
       {character("1", "Kaito Mori", {"Mori"}), character("2", "Aya Mori")},
       {{"Kaito Mori", "kaito"}, {"Aya Mori", "aya"}}},
      {"a one-word name may lose its only alias", {character("1", "Mori"), character("2", "Kaito Mori")},
       {{}, {"Kaito Mori", "kaito"}}},
      {"two-letter ASCII words are not aliases, Japanese ones are",
       {character("1", "Li Wen"), character("2", "竈門 炭治郎")},
       {{"Li Wen", "wen"}, {"竈門 炭治郎", "竈門", "炭治郎"}}},
      {"an alias equal to another character's whole name is shared",
       {character("1", "Rin"), character("2", "Sakura", {"rin"})},
       {{}, {"Sakura"}}},
  };
  for (const auto& c : cases) {
    auto aliases = derive_character_aliases(c.characters);
    ASSERT_TRUE(aliases.ok()) << c.name;
    EXPECT_EQ(*aliases, c.aliases) << c.name;
  }
}

// The name plus 39 alternatives would make 40 entries. The cap of 32 counts the name, so "Hero"
// plus Alias0..Alias30 survive and the rest are dropped in input order.
TEST(CharacterAliases, KeepsTheFirstThirtyTwo) {
  std::vector<std::string> alternatives;
  for (int i = 0; i < 39; ++i) alternatives.push_back("Alias" + std::to_string(i));
  auto aliases = derive_character_aliases({character("1", "Hero", alternatives)});
  ASSERT_TRUE(aliases.ok());
  ASSERT_EQ(aliases->at(0).size(), 32u);
  EXPECT_EQ(aliases->at(0).front(), "Hero");
  EXPECT_EQ(aliases->at(0).back(), "Alias30");
}

// Every test starts from a one-episode series matched to anilist media "21". refresh then only
// varies the characters, the media id and the time.
class CharacterCatalog : public testing::AnimeStoreTest {
 protected:
  void SetUp() override {
    AnimeStoreTest::SetUp();
    series_ = import(testing::import_of(1, "21")).series_uid;
  }

  Result<std::vector<AnimeCharacterRecord>> refresh(const std::vector<CharacterMetadata>& characters,
                                                    const std::string& media_id = "21", UtcTime now = at(5)) {
    return refresh_anime_character_catalog(db(), series_, "anilist", media_id, characters, now);
  }

  std::string series_;
};

// The display name is stored trimmed and records come back in input order. The stored links are
// confirmed with user_confirmed provenance, a null confidence and confirmed_at equal to the
// refresh time. Every alias has source provider, and the refresh also bumps the series'
// updated_at.
TEST_F(CharacterCatalog, ARefreshStoresCharactersLinksAndAliases) {
  auto records = refresh({character("7", " Kaito Mori ", {"Mori"}, CharacterRole::main), character("8", "Aya")});
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(records->at(0).display_name, "Kaito Mori");
  EXPECT_EQ(records->at(0).provider_role, "main");
  EXPECT_EQ(records->at(0).aliases, (std::vector<std::string>{"Kaito Mori", "kaito", "mori"}));
  EXPECT_EQ(records->at(1).aliases, (std::vector<std::string>{"Aya"}));
  const std::string t = format_rfc3339(at(5));
  EXPECT_EQ(rows("SELECT c.display_name, c.provider_role, c.language_code, l.provider_key, l.provider_character_id,"
                 " l.link_state, l.match_provenance, l.confidence, l.confirmed_at FROM anime_characters c"
                 " JOIN anime_character_provider_links l ON l.character_uid=c.uid ORDER BY c.display_name"),
            (std::vector<std::string>{"Aya|supporting|ja|anilist|8|confirmed|user_confirmed|<null>|" + t,
                                      "Kaito Mori|main|ja|anilist|7|confirmed|user_confirmed|<null>|" + t}));
  EXPECT_EQ(rows("SELECT alias, source FROM anime_character_aliases ORDER BY alias"),
            (std::vector<std::string>{"Aya|provider", "Kaito Mori|provider", "kaito|provider", "mori|provider"}));
  EXPECT_EQ(rows("SELECT updated_at FROM anime_series"), (std::vector<std::string>{t}));
}

TEST_F(CharacterCatalog, ASecondRefreshReplacesEverything) {
  auto first = refresh({character("7", "Kaito Mori")});
  ASSERT_TRUE(first.ok());
  // A hand-inserted user-sourced alias checks that replacement removes aliases regardless of their
  // source.
  exec("INSERT INTO anime_character_aliases VALUES('" + first->at(0).uid + "','Kai','user','x')");
  auto second = refresh({character("9", "Aya")}, "21", at(6));
  ASSERT_TRUE(second.ok());
  // The old character row is deleted rather than reused, so its uid no longer exists and only one
  // provider link remains.
  EXPECT_EQ(rows("SELECT display_name FROM anime_characters"), (std::vector<std::string>{"Aya"}));
  EXPECT_EQ(rows("SELECT count(*) FROM anime_characters WHERE uid='" + first->at(0).uid + "'"),
            (std::vector<std::string>{"0"}));
  EXPECT_EQ(rows("SELECT alias FROM anime_character_aliases"), (std::vector<std::string>{"Aya"}));
  EXPECT_EQ(count("anime_character_provider_links"), 1);
}

TEST_F(CharacterCatalog, ANameRepeatedWithoutRegardToCaseKeepsItsFirstCharacter) {
  // AniList lists the same name twice now and then (a character and its younger self).
  auto stored = refresh({character("11", "Aya Kirishima"), character("12", "Ren"), character("13", "AYA KIRISHIMA"),
                         character("14", " aya kirishima ")});
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(rows("SELECT display_name FROM anime_characters ORDER BY display_name"),
            (std::vector<std::string>{"Aya Kirishima", "Ren"}));
  EXPECT_EQ(rows("SELECT provider_character_id FROM anime_character_provider_links ORDER BY provider_character_id"),
            (std::vector<std::string>{"11", "12"}));
}

// Each refused case returns an error and must leave the earlier "Old" catalogue untouched,
// including the newline id. That id gets past the input checks, fails in the database with
// AppError::Database, and is still rolled back.
TEST_F(CharacterCatalog, RefusedRefreshesLeaveTheOldCatalog) {
  ASSERT_TRUE(refresh({character("1", "Old")}).ok());
  std::vector<CharacterMetadata> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(character(std::to_string(i), "Name" + std::to_string(i)));
  auto too_many = hundred;
  too_many.push_back(character("100", "Name100"));
  const std::string long_alt(129, 'a');
  struct Case {
    std::string name;
    std::vector<CharacterMetadata> characters;
    std::string media_id;
    AppError::Variant error;
  };
  // The cases show these limits: 101 characters or none are refused, as is a 129-character
  // alternative, a blank name, a provider id used twice, and a media id other than the series'
  // linked "21".
  const std::vector<Case> cases = {
      {"101 characters", too_many, "21", AppError::InvalidImport},
      {"none", {}, "21", AppError::InvalidImport},
      {"alternative of 129 characters", {character("1", "A", {long_alt})}, "21", AppError::InvalidImport},
      {"blank name", {character("1", " ")}, "21", AppError::InvalidImport},
      {"repeated provider id", {character("1", "A"), character("1", "B")}, "21", AppError::InvalidImport},
      {"another provider entry", {character("1", "A")}, "22", AppError::InvalidImport},
      {"provider id outside the stored rule", {character("\n", "A")}, "21", AppError::Database},
  };
  for (const auto& c : cases) {
    auto result = refresh(c.characters, c.media_id);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(rows("SELECT display_name FROM anime_characters"), (std::vector<std::string>{"Old"}));
  // Exactly 100 characters are accepted, which pins the upper bound between the accepted and
  // refused counts.
  auto full = refresh(hundred);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(count("anime_characters"), 100);

  // A series imported without a media id has no provider link to match, so even valid characters
  // are refused.
  auto unmatched = import(testing::import_of(1, std::nullopt, "Unmatched"));
  EXPECT_EQ(refresh_anime_character_catalog(db(), unmatched.series_uid, "anilist", "21", {character("1", "A")}, at(7))
                .error(),
            AppError::InvalidImport);
  EXPECT_EQ(refresh_anime_character_catalog(db(), "not-a-uuid", "anilist", "21", {character("1", "A")}, at(7)).error(),
            AppError::InvalidImport);
}

// Ten characters are refreshed and then Gus's role is set to NULL. The summary orders main, then
// supporting, then background, each sorted by name. With the eight-entry cap, dan (other) and Gus
// (null role) are not listed.
TEST_F(CharacterCatalog, SummaryListsMainCharactersFirstUpToEight) {
  std::vector<CharacterMetadata> cast = {
      character("1", "zed", {}, CharacterRole::main),      character("2", "Amy", {}, CharacterRole::main),
      character("3", "bob", {}, CharacterRole::background), character("4", "Cid", {}, CharacterRole::supporting),
      character("5", "dan", {}, CharacterRole::other),      character("6", "Eve", {}, CharacterRole::supporting),
      character("7", "fay", {}, CharacterRole::background), character("8", "Gus", {}, CharacterRole::other),
      character("9", "hal", {}, CharacterRole::supporting), character("10", "Ivy", {}, CharacterRole::main),
  };
  ASSERT_TRUE(refresh(cast).ok());
  exec("UPDATE anime_characters SET provider_role=NULL WHERE display_name='Gus'");
  auto summary = db().with_connection(
      [&](Connection& connection) { return anime_series_character_summaries(connection, series_); });
  ASSERT_TRUE(summary.ok());
  std::vector<std::string> names;
  for (const auto& entry : *summary) names.push_back(entry.display_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Amy", "Ivy", "zed", "Cid", "Eve", "hal", "bob", "fay"}));
  // An unknown series uid yields an empty list rather than an error.
  auto none = db().with_connection(
      [&](Connection& connection) { return anime_series_character_summaries(connection, new_uid_v7()); });
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace yarno::database
