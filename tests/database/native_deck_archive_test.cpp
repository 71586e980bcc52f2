// Deck removal as a resumable queue: batches of 100 files, the completion marker, the default
// deck, what the removal clears, a file that cannot be deleted and the drain that moves on
// past it.

#include "database/native_deck_archive.hpp"

#include <set>

#include "card_store_support.hpp"
#include "database/native_reviews.hpp"

namespace yarno::database {
namespace {

using testing::at;
using testing::card;
using testing::kDefaultDeck;

// Removes paths from a set of "files"; paths in `stuck` cannot be removed.
struct FakeFiles {
  // The paths that still exist; a successful removal erases a path from here.
  std::set<std::string> present;
  // Paths whose removal fails with InvalidImport, so they stay present.
  std::set<std::string> stuck;
  // Every successful removal in call order, including repeated ones.
  std::vector<std::string> removed;
  // The callable captures `this`, so the FakeFiles object must outlive it, as the fixture member
  // does. Removing a path that is absent still succeeds and is logged.
  MediaFileRemoval removal() {
    return [this](const std::string& path) -> Status {
      if (stuck.count(path)) return AppError::InvalidImport;
      removed.push_back(path);
      present.erase(path);
      return {};
    };
  }
};

// Holds one FakeFiles shared by the setup helper and every removal call.
class DeckArchive : public testing::CardStoreTest {
 protected:
  // A deck whose `cards` cards own `files` images between them, named "<deck>/<n>.png".
  std::string deck_with_files(const std::string& name, int cards, int files, std::int64_t created = 0) {
    // File i goes to card i mod `cards` and is stamped at minute i/60, second i%60, so creation
    // order follows i. Names start at 1000, so for example i=99 gives "1099.png" and name order
    // matches i as well.
    const std::string deck = add_deck(name, at(created));
    std::vector<NativeCardInput> inputs;
    for (int i = 0; i < cards; ++i) inputs.push_back(card(name + std::to_string(i), "", "x", deck));
    auto uids = add_cards(inputs);
    for (int i = 0; i < files; ++i) {
      char stamp[64];
      std::snprintf(stamp, sizeof stamp, "2026-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
      const std::string path = name + "/" + std::to_string(1000 + i) + ".png";
      add_image(uids[static_cast<std::size_t>(i % cards)], path, stamp);
      files_.present.insert(path);
    }
    return deck;
  }
  // Counts the completion markers for a deck, which are archive events with empty properties.
  std::int64_t markers(const std::string& deck) {
    return count("SELECT count(*) FROM activity_events WHERE event_type='native_deck_archived' AND subject_uid='" +
                 deck + "' AND properties_json='{}'");
  }
  FakeFiles files_;
};

TEST_F(DeckArchive, TwoHundredFiftyFilesGoInBatchesOfOneHundredAndFinishOnce) {
  const std::string deck = deck_with_files("Anime", 10, 250);
  // The first call archives the deck and removes only the oldest 100 files, 1000 to 1099. It
  // leaves 150 attachments and keeps the deck queued without a marker.
  auto catalog = archive_native_deck_removing_media(db(), deck, at(100), files_.removal());
  ASSERT_TRUE(catalog.ok());
  // The returned catalog has no cards left and a single deck.
  EXPECT_TRUE(catalog->items.empty());
  ASSERT_EQ(catalog->decks.size(), 1u);
  EXPECT_EQ(files_.removed.size(), 100u);
  EXPECT_EQ(files_.removed.front(), "Anime/1000.png");
  EXPECT_EQ(files_.removed.back(), "Anime/1099.png");
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments"), 150);
  EXPECT_EQ(markers(deck), 0);
  EXPECT_EQ(pending_native_deck_media_cleanup_decks(db()).value(), (std::vector<std::string>{deck}));

  // Each drain removes the next batch of up to 100: first 100 more, then the last 50. Only the
  // drain that empties the queue writes the marker, stamped with that drain's own time, at(300).
  ASSERT_TRUE(drain_pending_native_deck_media_cleanup(db(), at(200), files_.removal()).ok());
  EXPECT_EQ(files_.removed.size(), 200u);
  EXPECT_EQ(markers(deck), 0);
  ASSERT_TRUE(drain_pending_native_deck_media_cleanup(db(), at(300), files_.removal()).ok());
  EXPECT_EQ(files_.removed.size(), 250u);
  EXPECT_TRUE(files_.present.empty());
  EXPECT_EQ(markers(deck), 1);
  EXPECT_EQ(rows("SELECT occurred_at FROM activity_events WHERE event_type='native_deck_archived'"),
            (std::vector<std::string>{format_rfc3339(at(300))}));
  EXPECT_TRUE(pending_native_deck_media_cleanup_decks(db()).value().empty());
  // A drain with nothing queued removes nothing.
  ASSERT_TRUE(drain_pending_native_deck_media_cleanup(db(), at(400), files_.removal()).ok());
  EXPECT_EQ(files_.removed.size(), 250u);
  // The deck and its cards keep the time of the removal.
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE archived_at='" + format_rfc3339(at(100)) + "'"), 10);
  EXPECT_EQ(rows("SELECT archived_at FROM native_decks WHERE uid='" + deck + "'"),
            (std::vector<std::string>{format_rfc3339(at(100))}));
}

TEST_F(DeckArchive, ADeckWithoutFilesFinishesInItsFirstStep) {
  const std::string deck = deck_with_files("Empty", 2, 0);
  // With no files, the prepare step writes the marker at once and queues nothing.
  ASSERT_TRUE(prepare_native_deck_archive(db(), deck, at(5)).ok());
  EXPECT_EQ(markers(deck), 1);
  EXPECT_TRUE(pending_native_deck_media_cleanup_decks(db()).value().empty());
  // Calling finish afterwards does not add a second marker.
  ASSERT_TRUE(finish_native_deck_archive_if_media_cleanup_done(db(), deck, at(6)).ok());
  EXPECT_EQ(markers(deck), 1);
}

TEST_F(DeckArchive, TheDefaultDeckAndMalformedOrUnknownDecksAreRefused) {
  add_card("猫");
  // The default deck, a text that is not a UUID and an unknown UUID are each refused with
  // InvalidImport. The counts below show that nothing was archived.
  for (std::string deck : {std::string(kDefaultDeck), std::string("deck"), std::string("0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e")}) {
    auto result = archive_native_deck_removing_media(db(), deck, at(5), files_.removal());
    ASSERT_FALSE(result.ok()) << deck;
    EXPECT_EQ(result.error(), AppError::InvalidImport) << deck;
  }
  EXPECT_EQ(count("SELECT count(*) FROM native_cards WHERE archived_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM native_decks WHERE archived_at IS NULL"), 1);
}

TEST_F(DeckArchive, RemovalDropsOpenOwnAttemptsAndNotesOnlyItsCardsUse) {
  const std::string deck = add_deck("Old");
  const std::string in_deck = add_card("犬", deck);
  add_card("猫");
  exec("INSERT INTO imported_notes(uid,source,expression,reading,meaning,created_at) VALUES"
       "('0190a3c2-0000-7000-8000-000000000001','anki_apkg','a','','a','2026-01-01T00:00:00+00:00'),"
       "('0190a3c2-0000-7000-8000-000000000002','anki_apkg','b','','b','2026-01-01T00:00:00+00:00')");
  // Note 1 goes to every card so far: 犬 in the deck and 猫 outside it. Note 2 goes only to 鳥, which
  // is added afterwards in the deck.
  exec("UPDATE native_cards SET imported_note_uid='0190a3c2-0000-7000-8000-000000000001'");
  add_card("鳥", deck);
  exec("UPDATE native_cards SET imported_note_uid='0190a3c2-0000-7000-8000-000000000002' WHERE prompt='鳥'");
  // A review of an own card is opened before the removal.
  auto prompt = native_prompt(db(), at(1)).value();
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(archive_native_deck_removing_media(db(), deck, at(2), files_.removal()).ok());
  // Note 2 is gone while note 1 stays for 猫, and no attempt remains for the deck's card.
  EXPECT_EQ(rows("SELECT uid FROM imported_notes"), (std::vector<std::string>{"0190a3c2-0000-7000-8000-000000000001"}));
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE subject_uid='" + in_deck + "'"), 0);
}

TEST_F(DeckArchive, AnUndeletableFileHoldsBackOnlyItsOwnDeck) {
  // Each deck has one card, so all of a deck's files belong to that card.
  const std::string stuck = deck_with_files("Stuck", 1, 3, 0);
  const std::string later = deck_with_files("Later", 1, 2, 0);
  files_.stuck.insert("Stuck/1001.png");

  // The removal fails on Stuck/1001.png, and the failure is returned even though the deck gets
  // archived.
  auto removal = archive_native_deck_removing_media(db(), stuck, at(10), files_.removal());
  ASSERT_FALSE(removal.ok());
  EXPECT_EQ(removal.error(), AppError::InvalidImport);
  // The deck is archived all the same, and its batch stays queued.
  EXPECT_EQ(count("SELECT count(*) FROM native_decks WHERE uid='" + stuck + "' AND archived_at IS NOT NULL"), 1);
  // All three queue rows remain after the failure.
  EXPECT_EQ(count("SELECT count(*) FROM native_deck_media_cleanup"), 3);

  ASSERT_TRUE(prepare_native_deck_archive(db(), later, at(20)).ok());
  // Both decks are queued, with the stuck deck listed first.
  EXPECT_EQ(pending_native_deck_media_cleanup_decks(db()).value(), (std::vector<std::string>{stuck, later}));
  // The drain still succeeds and finishes Later. Stuck gets no marker, and 1001.png and 1002.png
  // stay present.
  ASSERT_TRUE(drain_pending_native_deck_media_cleanup(db(), at(30), files_.removal()).ok());
  EXPECT_EQ(markers(later), 1);
  EXPECT_EQ(markers(stuck), 0);
  EXPECT_EQ(files_.present, (std::set<std::string>{"Stuck/1001.png", "Stuck/1002.png"}));

  // With only the stuck deck left, the drain reports its failure and keeps the batch.
  EXPECT_FALSE(drain_pending_native_deck_media_cleanup(db(), at(40), files_.removal()).ok());
  // Once the file can be removed, the next drain completes the stuck deck and writes its marker.
  files_.stuck.clear();
  ASSERT_TRUE(drain_pending_native_deck_media_cleanup(db(), at(50), files_.removal()).ok());
  EXPECT_EQ(markers(stuck), 1);
}

TEST_F(DeckArchive, ABatchFollowsCreationTimeThenPathAndForgettingAPathDropsEveryRowWithIt) {
  const std::string deck = add_deck("Deck");
  const std::string a = add_card("一", deck);
  const std::string b = add_card("二", deck);
  // z.png is attached to both cards, each time at the earliest second.
  add_image(a, "z.png", "2026-01-01T00:00:00+00:00");
  add_image(a, "b.png", "2026-01-01T00:00:01+00:00");
  add_image(b, "a.png", "2026-01-01T00:00:01+00:00");
  add_image(b, "z.png", "2026-01-01T00:00:00+00:00");
  // Prepare queues the deck's files by creation time and then by path. z.png comes first at the
  // earlier second, followed by a.png and b.png, which share the later second and are ordered by
  // name.
  ASSERT_TRUE(prepare_native_deck_archive(db(), deck, at(1)).ok());
  // The same path twice is queued once.
  EXPECT_EQ(native_deck_media_cleanup_batch(db(), deck).value(), (std::vector<std::string>{"z.png", "a.png", "b.png"}));
  // Forgetting z.png drops its attachment rows on both cards and leaves the other two.
  ASSERT_TRUE(forget_native_deck_media_cleanup_batch(db(), deck, {"z.png"}).ok());
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments WHERE file_path='z.png'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM native_card_media_attachments"), 2);
}

}  // namespace
}  // namespace yarno::database
