// Decks of own cards: list order, name rules, the 100-deck limit, the case-folded unique name
// and its reuse once archived, and the deck choice for a new card.

#include "database/native_decks.hpp"

#include "card_store_support.hpp"
#include "database/native_deck_archive.hpp"

namespace yarno::database {
namespace {

using testing::at;
using testing::kDefaultDeck;

// Tests listing, creating and archiving own decks, and choosing the deck for a new card, against
// the database that `CardStoreTest` sets up. That database starts with the default deck
// `kDefaultDeck`, which leads every listing and counts toward the deck limit. `names` reduces
// `native_decks` to its names in listing order, and `archive` stamps every archive at `at(50)`.
// Clashes and the limit are checked by calling `create_native_deck` directly, because it returns
// an error instead of a uid.
class NativeDecks : public testing::CardStoreTest {
 protected:
  // Keeps the listing's order, so a test can compare the whole sequence at once.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& deck : native_decks(db()).value()) out.push_back(deck.name);
    return out;
  }
  // The time is fixed because these tests only need the deck to leave the active set.
  Status archive(const std::string& uid) {
    return prepare_native_deck_archive(db(), uid, at(50));
  }
};

TEST_F(NativeDecks, TheDefaultDeckComesFirstThenNamesWithoutRegardToAsciiCase) {
  for (const char* name : {"banana", "cherry", "Apple"}) add_deck(name);
  EXPECT_EQ(names(), (std::vector<std::string>{"Default", "Apple", "banana", "cherry"}));
  // "Default" sorts after "Ant" but still leads.
  add_deck("Ant");
  EXPECT_EQ(names().front(), "Default");

  auto decks = native_decks(db()).value();
  // The leading entry is the default deck both by id and by flag, while the last one, "cherry", is
  // an ordinary deck.
  EXPECT_EQ(decks.front().id, kDefaultDeck);
  EXPECT_TRUE(decks.front().is_default);
  EXPECT_FALSE(decks.back().is_default);
}

TEST_F(NativeDecks, CardCountsHoldOnlyActiveCardsOfTheDeck) {
  const std::string verbs = add_deck("Verbs");
  add_cards({testing::card("食べる", "たべる", "to eat", verbs), testing::card("飲む", "のむ", "to drink", verbs),
             testing::card("猫", "ねこ", "cat")});
  exec("UPDATE native_cards SET archived_at='2026-01-01T00:00:00+00:00' WHERE prompt='飲む'");
  // Each deck counts one card: Default counts 猫, and Verbs counts 食べる because the archived 飲む is
  // left out.
  for (const auto& deck : native_decks(db()).value())
    EXPECT_EQ(deck.card_count, 1u) << deck.name;
}

TEST_F(NativeDecks, NamesAreTrimmedBoundedAndFreeOfControlCharacters) {
  struct Case {
    const char* name;
    std::string input;
    bool accepted;
  };
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"spaces around are trimmed", "  Anime words  ", true},
      {"80 characters", eighty, true},
      {"81 characters", eighty + "y", false},
      {"80 Japanese characters", [] { std::string s; for (int i = 0; i < 80; ++i) s += "語"; return s; }(), true},
      {"blank", "   ", false},
      {"a tab inside", "Anime\twords", false},
      {"a line break inside", "Anime\nwords", false},
  };
  for (const Case& c : cases) {
    auto result = create_native_deck(db(), c.input, at(0));
    EXPECT_EQ(result.ok(), c.accepted) << c.name;
    // Every refused name fails with `InvalidImport`, whatever rule it breaks.
    if (!c.accepted) EXPECT_EQ(result.error(), AppError::InvalidImport) << c.name;
  }
  // Only the trimmed form is stored, since the tab and line-break variants were refused.
  EXPECT_EQ(count("SELECT count(*) FROM native_decks WHERE name='Anime words'"), 1);
}

TEST_F(NativeDecks, AHundredActiveDecksIsTheLimitAndArchivedOnesDoNotCount) {
  // Adds decks 1 to 98, which with the default deck makes 99 active decks.
  for (int i = 1; i < 99; ++i) add_deck("Deck " + std::to_string(i));
  // 99 active decks, the default included: one more fits.
  const std::string hundredth = add_deck("Deck 99");
  ASSERT_FALSE(hundredth.empty());
  auto refused = create_native_deck(db(), "Deck 100", at(0));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::InvalidImport);
  // The refused 101st create leaves exactly 100 decks listed.
  EXPECT_EQ(native_decks(db()).value().size(), 100u);

  ASSERT_TRUE(archive(hundredth).ok());
  // Archiving one deck frees a slot, so the name refused before is now accepted.
  EXPECT_TRUE(create_native_deck(db(), "Deck 100", at(0)).ok());
}

TEST_F(NativeDecks, AnAsciiCaseVariantOfAnActiveNameClashesUntilThatDeckIsArchived) {
  const std::string first = add_deck("Kanji");
  auto clash = create_native_deck(db(), "KANJI", at(1));
  ASSERT_FALSE(clash.ok());
  // A clash fails with `Database`, not the `InvalidImport` that name validation gives.
  EXPECT_EQ(clash.error(), AppError::Database);
  // Non-ASCII letters are not folded: these are two names.
  add_deck("Ä");
  EXPECT_TRUE(create_native_deck(db(), "ä", at(1)).ok());

  ASSERT_TRUE(archive(first).ok());
  // Once archived, the old "Kanji" no longer blocks its case variant.
  EXPECT_TRUE(create_native_deck(db(), "KANJI", at(2)).ok());
}

TEST_F(NativeDecks, TheDeckOfANewCardIsTheDefaultUnlessATrimmedActiveDeckIsNamed) {
  const std::string verbs = add_deck("Verbs");
  const std::string old = add_deck("Old");
  ASSERT_TRUE(archive(old).ok());
  auto upper = verbs;
  // Upper-cases only the ASCII letters of the uid. The "upper case" case shows that a deck uid
  // must match exactly.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::optional<std::string> deck;
    std::optional<std::string> chosen;  // none: "invalid import"
  };
  // Blank or missing input falls back to the default deck. An archived deck, or a deck name given
  // in place of a uid, is refused.
  const Case cases[] = {
      {"absent", std::nullopt, kDefaultDeck},
      {"empty", "", kDefaultDeck},
      {"spaces only", "   ", kDefaultDeck},
      {"a deck", verbs, verbs},
      {"a deck with spaces around", "  " + verbs + " ", verbs},
      {"upper case", upper, std::nullopt},
      {"an archived deck", old, std::nullopt},
      {"not a uuid", "verbs", std::nullopt},
  };
  for (const Case& c : cases) {
    // `deck_uid_for_new_card` takes a `Connection`, so each case borrows one through
    // `with_connection`.
    auto chosen = db().with_connection([&](Connection& connection) { return deck_uid_for_new_card(connection, c.deck); });
    if (c.chosen) {
      ASSERT_TRUE(chosen.ok()) << c.name;
      EXPECT_EQ(*chosen, *c.chosen) << c.name;
    } else {
      ASSERT_FALSE(chosen.ok()) << c.name;
      EXPECT_EQ(chosen.error(), AppError::InvalidImport) << c.name;
    }
  }
  // Given to the deck check directly, surrounding spaces are not trimmed.
  auto direct = db().with_connection(
      [&](Connection& connection) { return validate_native_deck_uid(connection, " " + verbs); });
  EXPECT_FALSE(direct.ok());
}

}  // namespace
}  // namespace yarno::database
