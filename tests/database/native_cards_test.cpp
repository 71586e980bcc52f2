// Own cards: typed batches within their bounds and all-or-nothing, edits that drop the open
// review, removal with its attachment rows and Anki note, and the media paths of a card.

#include "database/native_cards.hpp"

#include "card_store_support.hpp"
#include "database/native_reviews.hpp"

namespace yarno::database {
namespace {

using testing::at;
using testing::card;
using testing::kDefaultDeck;

// Uses the card store fixture with its deck, card and image helpers.
class NativeCards : public testing::CardStoreTest {};

TEST_F(NativeCards, ABatchOfTenThousandIsWrittenInOrderWithOneActivity) {
  std::vector<NativeCardInput> cards;
  for (int i = 0; i < 10'000; ++i) cards.push_back(card("単語" + std::to_string(i), "たんご", "word " + std::to_string(i)));
  auto receipt = create_native_cards(db(), cards, at(0));
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->imported, 10'000u);
  // Each card gets a review_order equal to its row id and is due at its creation time. It starts
  // in the new phase with no FSRS state, and it lands in the default deck when no deck is given.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE review_order=id AND due_at=created_at "
                  "AND learning_phase='new' AND fsrs_state_json IS NULL AND deck_uid='" + std::string(kDefaultDeck) + "'"),
            10'000);
  // The whole batch records a single activity with the count in its properties and no subject. Its
  // uid is the one the receipt returns.
  EXPECT_EQ(rows("SELECT event_type, scheduling_owner, subject_uid, properties_json, uid FROM activity_events"),
            (std::vector<std::string>{"native_cards_created|native_fsrs|<null>|{\"count\":10000}|" +
                                      receipt->activity_id}));
}

TEST_F(NativeCards, EmptyOversizedAndPartlyBadBatchesWriteNothing) {
  // 10,001 cards is one over the batch bound.
  std::vector<NativeCardInput> oversized(10'001, card("猫", "ねこ", "cat"));
  // One blank answer in the middle spoils the whole batch, so even the valid first card is not
  // kept.
  std::vector<NativeCardInput> one_bad{card("猫", "ねこ", "cat"), card("犬", "いぬ", "  "), card("鳥", "とり", "bird")};
  // A well-formed deck uid that belongs to no deck is refused.
  std::vector<NativeCardInput> bad_deck{card("猫", "ねこ", "cat", "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e")};
  // std::as_const gives the three batches one pointer type so they fit a single initializer list.
  for (const auto* batch : {&std::as_const(oversized), &std::as_const(one_bad), &std::as_const(bad_deck)}) {
    auto receipt = create_native_cards(db(), *batch, at(0));
    ASSERT_FALSE(receipt.ok());
    EXPECT_EQ(receipt.error(), AppError::InvalidImport);
  }
  // An empty batch is refused too. After all four refusals, no card and no activity exist.
  EXPECT_FALSE(create_native_cards(db(), {}, at(0)).ok());
  EXPECT_EQ(count("SELECT count(*) FROM native_cards"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM activity_events"), 0);
}

TEST_F(NativeCards, AnUpdateChangesTextsAndDeckOnlyAndEndsTheOpenReview) {
  const std::string verbs = add_deck("Verbs");
  const std::string uid = add_card("食べる");
  // A review is opened on the card before the edit.
  auto prompt = native_prompt(db(), at(10)).value();
  ASSERT_TRUE(prompt);

  // The prompt has spaces around it, and the update trims them.
  NativeCardUpdateInput edit{" 食べます ", "たべます", "to eat (polite)", "毎朝パンを食べます。", verbs};
  auto catalog = update_native_card(db(), uid, edit, at(20));
  ASSERT_TRUE(catalog.ok());
  ASSERT_EQ(catalog->items.size(), 1u);
  EXPECT_EQ(catalog->items[0].characters, "食べます");
  EXPECT_EQ(catalog->items[0].deck_name, "Verbs");
  // due_at and review_order keep their creation values; only the texts and the deck change.
  EXPECT_EQ(rows("SELECT prompt, reading, answer, context_sentence, deck_uid, due_at, review_order FROM native_cards"),
            (std::vector<std::string>{"食べます|たべます|to eat (polite)|毎朝パンを食べます。|" + verbs + "|" +
                                      format_rfc3339(at(0)) + "|1"}));
  // The edit removed the open attempt, so rating that attempt afterwards fails with
  // InvalidReviewAttempt.
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts"), 0);
  auto rating = rate_native(db(), prompt->attempt_id, domain::NativeRating::Good, at(30));
  ASSERT_FALSE(rating.ok());
  EXPECT_EQ(rating.error(), AppError::InvalidReviewAttempt);
  // The update logs exactly one event, with empty properties.
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_card_updated' AND subject_uid='" +
                  uid + "' AND properties_json='{}'"),
            1);
}

TEST_F(NativeCards, AnUpdateIsRefusedForBadIdsDecksAndArchivedCards) {
  const std::string uid = add_card("猫");
  const std::string other = add_card("犬");
  ASSERT_TRUE(archive_native_card(db(), other, at(5)).ok());
  struct Case {
    const char* name;
    std::string id;
    std::string deck;
  };
  // The deck uid must match exactly as given. An empty text or one with a leading space is refused
  // like an unknown deck, and an archived card cannot be edited.
  const Case cases[] = {
      {"not a uuid", "cat", kDefaultDeck},
      {"an archived card", other, kDefaultDeck},
      {"an empty deck", uid, ""},
      {"a deck with spaces around", uid, std::string(" ") + kDefaultDeck},
      {"an unknown deck", uid, "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e"},
  };
  for (const Case& c : cases) {
    auto result = update_native_card(db(), c.id, {"猫", "ねこ", "cat", std::nullopt, c.deck}, at(10));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), AppError::InvalidImport) << c.name;
  }
  // None of the refused updates logged an event.
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_card_updated'"), 0);
}

TEST_F(NativeCards, ArchivingDropsAttachmentsAndTheNoteNoOtherActiveCardUses) {
  const std::string kept = add_card("猫");
  const std::string shared = add_card("犬");
  const std::string removed = add_card("鳥");
  // Note 1 is shared by 猫 and 犬, note 2 belongs to 鳥 alone, and 鳥 also gets an image attachment.
  exec("INSERT INTO imported_notes(uid,source,expression,reading,meaning,created_at) VALUES"
       "('0190a3c2-0000-7000-8000-000000000001','anki_apkg','犬','いぬ','dog','2026-01-01T00:00:00+00:00'),"
       "('0190a3c2-0000-7000-8000-000000000002','anki_apkg','鳥','とり','bird','2026-01-01T00:00:00+00:00')");
  exec("UPDATE native_cards SET imported_note_uid='0190a3c2-0000-7000-8000-000000000001' WHERE prompt IN ('猫','犬')");
  exec("UPDATE native_cards SET imported_note_uid='0190a3c2-0000-7000-8000-000000000002' WHERE prompt='鳥'");
  add_image(removed, "/media/a.png", "2026-01-01T00:00:00+00:00");

  // Archiving 犬 keeps note 1, because 猫 still uses it.
  ASSERT_TRUE(archive_native_card(db(), shared, at(5)).ok());
  // Archiving 鳥 removes note 2 and its attachment row. The returned catalog lists only the card
  // that is still active.
  auto catalog = archive_native_card(db(), removed, at(6));
  ASSERT_TRUE(catalog.ok());
  ASSERT_EQ(catalog->items.size(), 1u);
  EXPECT_EQ(catalog->items[0].id, kept);
  EXPECT_EQ(rows("SELECT uid FROM imported_notes"), (std::vector<std::string>{"0190a3c2-0000-7000-8000-000000000001"}));
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE archived_at IS NOT NULL"), 2);

  // Archiving the same card a second time is refused, and only two archive events exist.
  auto again = archive_native_card(db(), removed, at(7));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), AppError::InvalidImport);
  EXPECT_EQ(count("SELECT count(*) FROM activity_events WHERE event_type='native_card_archived'"), 2);
}

TEST_F(NativeCards, TheMediaPathsOfACardComeOldestFirstAndOnlyWhileItIsActive) {
  const std::string uid = add_card("猫");
  // The images are added newest first, but the paths come back ordered by creation time.
  add_image(uid, "/media/late.png", "2026-01-02T00:00:00+00:00");
  add_image(uid, "/media/early.png", "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(native_card_media_paths_for_card(db(), uid).value(),
            (std::vector<std::string>{"/media/early.png", "/media/late.png"}));
  exec("UPDATE native_cards SET archived_at='2026-01-03T00:00:00+00:00'");
  // An archived card yields an empty list rather than an error, while a malformed uid is an error.
  EXPECT_TRUE(native_card_media_paths_for_card(db(), uid).value().empty());
  EXPECT_FALSE(native_card_media_paths_for_card(db(), "card").ok());
}

}  // namespace
}  // namespace yarno::database
