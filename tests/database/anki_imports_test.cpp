// The Anki import ledger: TSV notes with their positions and event, the duplicate filter of
// package cards, the package import in one transaction, the import list's counts and the
// two-phase removal.

#include "database/anki_imports.hpp"

#include "card_store_support.hpp"

namespace yarno::database {
namespace {

using testing::at;

// Each card gets a fresh uid, with no context, image or other optional fields. The fixture's
// import overwrites the position.
AnkiCardImportInput package_card(std::string prompt, std::string reading, std::string answer,
                                 std::uint32_t position = 0) {
  return {new_uid_v7(), std::move(prompt), std::move(reading), std::move(answer), std::nullopt, std::nullopt,
          std::nullopt, position};
}

// Every note given must pass AnkiTsvImportInput::create, since its value is taken unchecked.
std::vector<AnkiTsvImportInput> tsv(std::initializer_list<std::array<const char*, 3>> notes) {
  std::vector<AnkiTsvImportInput> out;
  for (const auto& n : notes) out.push_back(AnkiTsvImportInput::create(n[0], n[1], n[2]).value());
  return out;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class AnkiImportLedger : public testing::CardStoreTest {
 protected:
  // Imports the cards as one package; positions follow the list.
  Result<ImportReceipt> import(std::vector<AnkiCardImportInput> cards, std::string import_uid = new_uid_v7(),
                               std::optional<std::string> deck = std::nullopt, std::uint32_t skipped = 0) {
    // Positions follow list order. The deck name carries surrounding spaces to show it is stored
    // trimmed. The source count is cards plus skipped, which the ledger requires to add up.
    for (std::size_t i = 0; i < cards.size(); ++i) cards[i].package_position = static_cast<std::uint32_t>(i);
    AnkiPackageImportInput header{std::move(import_uid), "  Japanese::Core 2k  ", std::move(deck),
                                  static_cast<std::uint32_t>(cards.size()) + skipped, skipped};
    return import_anki_package_cards(db(), header, cards, at(10));
  }
  std::vector<std::size_t> importable(const std::vector<AnkiCardImportInput>& cards) {
    auto indexes = importable_anki_package_card_indexes(db(), cards);
    EXPECT_TRUE(indexes.ok());
    // On failure an expectation is recorded and an empty list returned, so callers compare against
    // a wrong value instead of crashing.
    return indexes.value_or(std::vector<std::size_t>{});
  }
};

// The repeated note is imported once. review_order keeps input positions 1 and 3, leaving a gap
// for the skipped one. Every call writes an anki_imported event with its count, including an
// all-duplicate batch and an empty one.
TEST_F(AnkiImportLedger, TsvNotesKeepTheirPlacesAndAnEmptyBatchStillRecordsItsEvent) {
  auto receipt = import_anki_tsv_notes(db(), tsv({{"図書館", "としょかん", "library"},
                                                  {"図書館", "としょかん", "library"},
                                                  {"行く", "いく", "to go"}}),
                                       at(0));
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->imported, 2u);
  EXPECT_EQ(rows("SELECT prompt, review_order, anki_import_uid, imported_note_uid FROM native_cards ORDER BY id"),
            (std::vector<std::string>{"図書館|1|<null>|<null>", "行く|3|<null>|<null>"}));
  auto again = import_anki_tsv_notes(db(), tsv({{"図書館", "としょかん", "library"}}), at(1));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->imported, 0u);
  auto empty = import_anki_tsv_notes(db(), {}, at(2));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(rows("SELECT properties_json FROM activity_events WHERE event_type='anki_imported' ORDER BY occurred_at"),
            (std::vector<std::string>{R"({"count":2})", R"({"count":0})", R"({"count":0})"}));
}

TEST_F(AnkiImportLedger, TheTsvNoteRuleRefusesMarkupControlsAndLength) {
  struct Case {
    const char* name;
    std::string expression;
    bool accepted;
  };
  // Expressions are kept untrimmed, and blank text counts ideographic spaces. The limit is in
  // characters: 512 kanji pass although they take more bytes, while 513 ASCII letters fail.
  const Case cases[] = {
      {"plain", "言う", true},
      {"kept untrimmed", " 言う ", true},
      {"blank", " \u3000", false},
      {"a tag", "<b>言う</b>", false},
      {"a tab", "言\tう", false},
      {"512 characters", repeat("語", 512), true},
      {"513 characters", std::string(513, 'a'), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnkiTsvImportInput::create(c.expression, "いう", "to say").ok(), c.accepted) << c.name;
}

TEST_F(AnkiImportLedger, PackageDuplicatesAreFoundInThePackageAndAgainstNotes) {
  ASSERT_TRUE(import_anki_tsv_notes(db(), tsv({{"猫", "ねこ", "cat"}}), at(0)).ok());
  // Duplicates are matched on trimmed prompt, reading and answer with case kept. They are found
  // against stored notes and earlier cards of the same package, and context is ignored. The result
  // lists the indexes of cards to import.
  std::vector<AnkiCardImportInput> cards{
      package_card("猫", "ねこ", "cat"),         // already a note
      package_card("猫", "ねこ", "Cat"),         // differs in case: new
      package_card(" 犬 ", "いぬ", "dog"),       // new
      package_card("犬", "いぬ", "dog"),         // repeats the trimmed card before it
  };
  cards[3].context_sentence = "犬が走る。";  // a different context is still a duplicate
  EXPECT_EQ(importable(cards), (std::vector<std::size_t>{1, 2}));

  // One invalid card (a 257-character answer), an empty list or more than 10000 cards refuses the
  // whole call.
  std::vector<AnkiCardImportInput> bad{package_card("猫", "ねこ", std::string(257, 'a'))};
  EXPECT_EQ(importable_anki_package_card_indexes(db(), bad).error(), AppError::InvalidImport);
  EXPECT_EQ(importable_anki_package_card_indexes(db(), {}).error(), AppError::InvalidImport);
  std::vector<AnkiCardImportInput> too_many(10'001, package_card("猫", "ねこ", "cat"));
  EXPECT_EQ(importable_anki_package_card_indexes(db(), too_many).error(), AppError::InvalidImport);
}

TEST_F(AnkiImportLedger, APackageImportWritesLedgerNotesCardsImagesAndOneEvent) {
  const std::string import_uid = new_uid_v7();
  std::vector<AnkiCardImportInput> cards{package_card("図書館", "としょかん", "library"),
                                         package_card("行く", "いく", "to go")};
  cards[1].image = NativeCardImageAttachmentInput{new_uid_v7(), "/media/x.png", "image/png", "answer", "a road"};
  // One skipped card makes the source count 3. With no deck given, cards go to the default deck,
  // and each card's review_order equals its id.
  auto receipt = import(cards, import_uid, std::nullopt, 1);
  ASSERT_TRUE(receipt.ok()) << receipt.error().text();
  EXPECT_EQ(receipt->imported, 2u);
  EXPECT_EQ(rows("SELECT deck_name, source_card_count, imported_card_count, skipped_duplicate_count, image_count "
                 "FROM anki_package_imports"),
            (std::vector<std::string>{"Japanese::Core 2k|3|2|1|1"}));
  EXPECT_EQ(count("SELECT count(*) FROM native_cards c JOIN imported_notes n ON n.uid=c.imported_note_uid "
                  "WHERE c.anki_import_uid='" + import_uid + "' AND n.anki_import_uid='" + import_uid +
                  "' AND n.source='anki_apkg' AND c.review_order=1+(c.id-1) AND c.deck_uid='" +
                  testing::kDefaultDeck + "'"),
            2);
  EXPECT_EQ(rows("SELECT kind, file_path, alt_text, image_side FROM native_card_media_attachments"),
            (std::vector<std::string>{"card_image|/media/x.png|a road|answer"}));
  EXPECT_EQ(rows("SELECT properties_json FROM activity_events WHERE uid='" + receipt->activity_id + "'"),
            (std::vector<std::string>{R"({"count":2,"deckName":"Japanese::Core 2k","importUid":")" + import_uid +
                                      "\"}"}));
}

TEST_F(AnkiImportLedger, BadPackageImportsWriteNothing) {
  auto with_image = [](std::optional<std::string> alt, std::string type = "image/png") {
    auto card = package_card("猫", "ねこ", "cat");
    card.image = NativeCardImageAttachmentInput{new_uid_v7(), "/m/a.png", std::move(type), "prompt", std::move(alt)};
    return card;
  };
  const std::string archived_deck = add_deck("Old");
  exec("UPDATE native_decks SET archived_at='t' WHERE uid='" + archived_deck + "'");
  struct Case {
    const char* name;
    Result<ImportReceipt> result;
  };
  AnkiPackageImportInput counts_off{new_uid_v7(), "Deck", std::nullopt, 5, 1};
  std::vector<AnkiCardImportInput> three{package_card("a", "", "1"), package_card("b", "", "2"),
                                         package_card("c", "", "3")};
  // Each call runs when the array is built. In the counts_off case, 5 source cards do not match 3
  // cards plus 1 skipped. A repeated note is refused here, although importable would filter it. A
  // nullopt alt text is allowed elsewhere, but an empty one is refused.
  const Case cases[] = {
      {"an empty alt text", import({with_image(std::string())})},
      {"a gif", import({with_image(std::nullopt, "image/gif")})},
      {"an archived deck", import({package_card("猫", "ねこ", "cat")}, new_uid_v7(), archived_deck)},
      {"5 source cards, 3 cards and 1 skipped", import_anki_package_cards(db(), counts_off, three, at(0))},
      {"a repeated note", import({package_card("猫", "ねこ", "cat"), package_card("猫", "ねこ", "cat")})},
      {"no cards", import({})},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result.ok()) << c.name;
  // Every refused import must roll back completely, leaving all four tables empty.
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM anki_package_imports) + (SELECT count(*) FROM native_cards) + "
                  "(SELECT count(*) FROM imported_notes) + (SELECT count(*) FROM native_card_media_attachments)"),
            0);
}

// Imports are listed newest first by created_at. Archived cards leave active_cards and the deck
// count. 猫 has a review event and 犬 is in the review phase, so each count is 1. The older import
// spans two decks, so it has no single deck name until every card is moved to Verbs.
TEST_F(AnkiImportLedger, TheImportListCountsLiveReviewedAndKnownCardsPerDeck) {
  const std::string first = new_uid_v7(), second = new_uid_v7();
  ASSERT_TRUE(import({package_card("猫", "ねこ", "cat"), package_card("犬", "いぬ", "dog")}, first).ok());
  ASSERT_TRUE(import({package_card("鳥", "とり", "bird"), package_card("魚", "さかな", "fish")}, second).ok());
  exec("UPDATE anki_package_imports SET created_at='2030-01-01T00:00:00+00:00' WHERE uid='" + second + "'");
  const std::string verbs = add_deck("Verbs");
  exec("UPDATE native_cards SET deck_uid='" + verbs + "', learning_phase='review' WHERE prompt='犬'");
  exec("INSERT INTO native_review_events(uid,card_uid,attempt_uid,rating,reviewed_at,after_json) SELECT 'r1', uid, "
       "'a1', 'good', 't', '{}' FROM native_cards WHERE prompt='猫'");
  exec("UPDATE native_cards SET archived_at='t' WHERE anki_import_uid='" + second + "'");
  auto list = anki_package_imports(db());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  const auto& newest = (*list)[0];
  EXPECT_EQ(newest.id, second);
  EXPECT_EQ(newest.active_cards, 0u);
  EXPECT_FALSE(newest.native_deck_name.has_value());
  EXPECT_EQ(newest.native_deck_count, 0u);
  const auto& older = (*list)[1];
  EXPECT_EQ(std::tie(older.imported_cards, older.active_cards, older.reviewed_cards, older.known_cards,
                     older.native_deck_count),
            std::make_tuple(2u, 2u, 1u, 1u, 2u));
  EXPECT_FALSE(older.native_deck_name.has_value());
  exec("UPDATE native_cards SET deck_uid='" + verbs + "'");
  EXPECT_EQ(anki_package_imports(db()).value()[1].native_deck_name, std::optional<std::string>("Verbs"));
}

TEST_F(AnkiImportLedger, RemovalArchivesThenFinishesOnceAndTheNotesCanBeImportedAgain) {
  const std::string import_uid = new_uid_v7();
  auto cards = std::vector<AnkiCardImportInput>{package_card("猫", "ねこ", "cat")};
  cards[0].image = NativeCardImageAttachmentInput{new_uid_v7(), "/m/cat.png", "image/png", "prompt", std::nullopt};
  ASSERT_TRUE(import(cards, import_uid).ok());
  EXPECT_EQ(anki_package_import_media_paths(db(), import_uid).value(), (std::vector<std::string>{"/m/cat.png"}));
  // Preparing archives the cards but keeps the import listed, and it may be repeated. Finishing
  // removes the import and its media paths and writes one archived event.
  ASSERT_TRUE(prepare_anki_package_import_archive(db(), import_uid, at(20)).ok());
  // Prepared but not finished: listed with no active card; a repeat may run again.
  EXPECT_EQ(anki_package_imports(db()).value().at(0).active_cards, 0u);
  ASSERT_TRUE(prepare_anki_package_import_archive(db(), import_uid, at(21)).ok());
  ASSERT_TRUE(finish_anki_package_import_archive(db(), import_uid, at(22)).ok());
  EXPECT_TRUE(anki_package_imports(db()).value().empty());
  EXPECT_TRUE(anki_package_import_media_paths(db(), import_uid).value().empty());
  EXPECT_EQ(rows("SELECT properties_json FROM activity_events WHERE event_type='anki_package_import_archived'"),
            (std::vector<std::string>{R"({"count":1,"importUid":")" + import_uid + "\"}"}));
  // A finished, unknown or malformed import uid is refused by both phases.
  for (const std::string& uid : {import_uid, new_uid_v7(), std::string("not-a-uuid")}) {
    EXPECT_EQ(prepare_anki_package_import_archive(db(), uid, at(30)).error(), AppError::InvalidImport) << uid;
    EXPECT_EQ(finish_anki_package_import_archive(db(), uid, at(30)).error(), AppError::InvalidImport) << uid;
  }
  // Archived cards no longer count as duplicates, so the same note can be imported again.
  EXPECT_EQ(importable({package_card("猫", "ねこ", "cat")}), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(import({package_card("猫", "ねこ", "cat")}).ok());
}

}  // namespace
}  // namespace yarno::database
