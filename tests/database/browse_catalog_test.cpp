// The card browser's catalogue: own cards by prompt without regard to case, then WaniKani
// subjects by type and characters, with counts, readings, sources and attachments.

#include "database/browse_catalog.hpp"

#include "card_store_support.hpp"

namespace yarno::database {
namespace {

using testing::at;
using testing::card;

// Fixture that adds WaniKani subject rows, and optionally their assignments, on top of the
// own-card helpers, plus a way to read back the catalogue's order.
class BrowseCatalog : public testing::CardStoreTest {
 protected:
  // Inserts a catalogue row whose assignment_id is id + 5000 and whose meanings_json is the
  // one-element array "meaning <id>". When with_assignment is set, it also inserts an official
  // assignment with external_assignment_id id + 5000, level 3 and parts of speech ["noun"], which
  // is the value the catalogue row points at. For example, subject 1 links to assignment 5001.
  void add_subject(int id, const std::string& type, const std::string& characters, const std::string& readings,
                   int stage, bool with_assignment = true) {
    exec("INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,meanings_json,srs_stage,"
         "available_at,passed_at,synced_at,readings_json) VALUES(" + std::to_string(id) + "," + std::to_string(id + 5000) +
         ",'" + type + "','" + characters + "','[\"meaning " + std::to_string(id) + "\"]'," + std::to_string(stage) +
         ",'2026-02-01T00:00:00+00:00',NULL,'2026-01-15T00:00:00+00:00','" + readings + "')");
    // Without this row the subject has no level and no parts of speech; subject 2 in the ordering
    // test checks exactly that.
    if (with_assignment)
      exec("INSERT INTO wanikani_assignments(uid,external_assignment_id,source,characters,meaning,reading,available_at,"
           "level,parts_of_speech) VALUES('" + new_uid_v7() + "'," + std::to_string(id + 5000) + ",'official','" +
           characters + "','m','r','2026-02-01T00:00:00+00:00',3,'[\"noun\"]')");
  }
  // Projects the items to their characters in catalogue order, so a single vector comparison
  // checks both membership and order.
  std::vector<std::string> characters(const BrowseCatalogPresentation& catalog) {
    std::vector<std::string> out;
    for (const auto& item : catalog.items) out.push_back(item.characters);
    return out;
  }
};

// With no cards and no subjects, the deck list is still not empty: the seeded Default deck is
// always reported.
TEST_F(BrowseCatalog, AnEmptyCatalogStillListsTheDefaultDeck) {
  auto catalog = browse_catalog(db()).value();
  EXPECT_TRUE(catalog.items.empty());
  EXPECT_EQ(catalog.total, 0u);
  EXPECT_EQ(catalog.known, 0u);
  EXPECT_FALSE(catalog.limited);
  ASSERT_EQ(catalog.decks.size(), 1u);
  EXPECT_EQ(catalog.decks[0].name, "Default");
}

TEST_F(BrowseCatalog, OwnCardsThenSubjectsInTheirOrdersWithCounts) {
  // The three prompts are given out of order and in mixed case. Banana's reading is only spaces,
  // and apple's reading is katakana.
  add_cards({card("cherry"), card("Banana", "   "), card("apple", "アップル")});
  const std::string archived = add_card("zzz archived");
  // The archived card must appear neither in the items nor in the total.
  exec("UPDATE native_cards SET archived_at='2026-01-01T00:00:00+00:00' WHERE uid='" + archived + "'");
  // Moving cherry to the review phase is what makes it show as "known" and count towards known.
  exec("UPDATE native_cards SET learning_phase='review' WHERE prompt='cherry'");
  add_subject(3, "vocabulary", "大人", "[\"おとな\"]", 9);
  add_subject(1, "kanji", "大", "[\"たい\",\"だい\"]", 5);
  add_subject(2, "kana_vocabulary", "ああ", "[]", 0, false);
  add_subject(4, "vocabulary", "ええと", "[]", 2);
  // The radical is at stage 9 but is neither listed nor counted in the total.
  add_subject(5, "radical", "一", "[]", 9);

  auto catalog = browse_catalog(db()).value();
  // Own cards come first, ordered by prompt without regard to case (apple, Banana, cherry).
  // Subjects follow by type, kana_vocabulary, then kanji, then vocabulary, and by characters
  // within a type, so ええと comes before 大人.
  EXPECT_EQ(characters(catalog), (std::vector<std::string>{"apple", "Banana", "cherry", "ああ", "大", "ええと", "大人"}));
  EXPECT_EQ(catalog.total, 7u);
  // Known is three of the seven: the review-phase card, the stage-5 kanji and the stage-9
  // vocabulary. The stage-2 and stage-0 subjects and the two learning cards are not counted.
  EXPECT_EQ(catalog.known, 3u);  // cherry, 大 (stage 5), 大人 (burned)

  // A whitespace-only reading yields no readings at all. The card's answer becomes its single
  // meaning, and a card created without a deck shows the Default deck's name.
  const auto& banana = catalog.items[1];
  EXPECT_TRUE(banana.readings.empty());
  EXPECT_EQ(banana.meanings, (std::vector<std::string>{"meaning"}));
  EXPECT_EQ(banana.knowledge, "learning");
  EXPECT_EQ(banana.deck_name, "Default");
  EXPECT_EQ(catalog.items[2].knowledge, "known");

  // A subject's id is "wanikani-" followed by its subject id. Kana vocabulary with an empty
  // readings_json uses its own characters as its reading. Stage 0 shows as "new", and with no
  // assignment the level is absent and the parts of speech are empty.
  const auto& kana = catalog.items[3];
  EXPECT_EQ(kana.id, "wanikani-2");
  EXPECT_EQ(kana.readings, (std::vector<std::string>{"ああ"}));
  EXPECT_EQ(kana.knowledge, "new");
  EXPECT_EQ(kana.level, std::nullopt);
  EXPECT_TRUE(kana.parts_of_speech.empty());
  EXPECT_TRUE(catalog.items[5].readings.empty());  // plain vocabulary keeps its empty list
  // Kanji readings keep their JSON order. The level and parts of speech come from the linked
  // assignment, and subjects carry no deck id.
  const auto& kanji = catalog.items[4];
  EXPECT_EQ(kanji.kind, "kanji");
  EXPECT_EQ(kanji.readings, (std::vector<std::string>{"たい", "だい"}));
  EXPECT_EQ(kanji.level, 3);
  EXPECT_EQ(kanji.parts_of_speech, (std::vector<std::string>{"noun"}));
  EXPECT_EQ(kanji.srs_stage, 5);
  EXPECT_EQ(kanji.deck_id, std::nullopt);
  // Stage 9 shows as "burned" and still counts towards known.
  EXPECT_EQ(catalog.items[6].knowledge, "burned");
}

// The card's source row supplies the episode title and cue start, and a NULL cue end stays absent.
// Of two images, the one with the earlier created_at is chosen, even though its path sorts after
// the other's.
TEST_F(BrowseCatalog, ACardShowsItsEpisodeSourceAndItsOldestImage) {
  const std::string uid = add_card("猫");
  exec("INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at) VALUES("
       "'0190a3c2-0000-7000-8000-0000000000e1','Frieren 01','/videos/frieren-01.mkv','2026-01-01T00:00:00+00:00',"
       "'2026-01-01T00:00:00+00:00')");
  exec("INSERT INTO native_card_sources(card_uid,source_type,episode_uid,episode_title,cue_start_ms,cue_end_ms,created_at)"
       " VALUES('" + uid + "','episode','0190a3c2-0000-7000-8000-0000000000e1','Frieren 01',61000,NULL,"
       "'2026-01-01T00:00:00+00:00')");
  const std::string older = add_image(uid, "/m/b.png", "2026-01-01T00:00:00+00:00", "a cat");
  add_image(uid, "/m/a.png", "2026-01-02T00:00:00+00:00", "another cat");
  auto item = browse_catalog(db()).value().items.at(0);
  ASSERT_TRUE(item.card_source);
  EXPECT_EQ(item.card_source->episode_title, "Frieren 01");
  EXPECT_EQ(item.card_source->cue_start_ms, 61000u);
  EXPECT_EQ(item.card_source->cue_end_ms, std::nullopt);
  EXPECT_EQ(item.image_attachment_id, older);
  EXPECT_EQ(item.image_attachment_alt, "a cat");
  EXPECT_EQ(item.audio_attachment_id, std::nullopt);
}

// With two line-audio rows, the earlier-created one is reported, and both image fields stay absent
// when the card has no image.
TEST_F(BrowseCatalog, ACardWithOnlyAudioHasNoImageFields) {
  const std::string uid = add_card("勇者");
  const std::string first = new_uid_v7();
  // Line audio names the cue it was cut from; the session row itself does not matter here.
  auto audio = [&](const std::string& attachment, const std::string& created_at) {
    // Foreign keys are switched off so the 'e1' and 's1' references need no rows in this fixture.
    // They are switched back on in the same statement, so later statements are checked again.
    exec("PRAGMA foreign_keys=OFF; INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,"
         "source_episode_uid,source_session_uid,cue_start_ms,cue_end_ms,created_at) VALUES('" + attachment + "','" +
         uid + "','episode_audio','/m/" + attachment + ".wav','audio/wav','e1','s1',61000,63500,'" + created_at +
         "'); PRAGMA foreign_keys=ON");
  };
  audio(first, "2026-01-01T00:00:00+00:00");
  audio(new_uid_v7(), "2026-01-03T00:00:00+00:00");
  auto item = browse_catalog(db()).value().items.at(0);
  EXPECT_EQ(item.audio_attachment_id, first);
  EXPECT_EQ(item.image_attachment_id, std::nullopt);
  EXPECT_EQ(item.image_attachment_alt, std::nullopt);
}

// Each case first builds one valid subject, card and episode source and checks that the catalogue
// loads. It then corrupts one stored value and expects the whole call to fail with
// UnsupportedDatabaseVersion rather than return a partial list.
TEST_F(BrowseCatalog, StoredValuesTheCatalogueCannotShowRefuseTheWholeCall) {
  struct Case {
    const char* name;
    std::string sql;
  };
  const std::string episode = "'0190a3c2-0000-7000-8000-0000000000e1'";
  const Case cases[] = {
      {"readings holding a number", "UPDATE wanikani_subject_catalog SET readings_json='[1]'"},
      {"meanings as an object", "UPDATE wanikani_subject_catalog SET meanings_json='{\"primary\":\"big\"}'"},
      {"parts of speech as a text", "UPDATE wanikani_assignments SET parts_of_speech='\"noun\"'"},
      {"a negative cue start",
       "PRAGMA ignore_check_constraints=ON; UPDATE native_card_sources SET cue_start_ms=-1, cue_end_ms=NULL; "
       "PRAGMA ignore_check_constraints=OFF"},
      {"a negative cue end",
       "PRAGMA ignore_check_constraints=ON; UPDATE native_card_sources SET cue_end_ms=-5; "
       "PRAGMA ignore_check_constraints=OFF"},
  };
  for (const Case& c : cases) {
    // These tables are emptied so each case corrupts exactly one fresh row. Own cards are not
    // deleted and build up across the cases, which is why each prompt carries the case name.
    exec("DELETE FROM native_card_sources");
    exec("DELETE FROM wanikani_subject_catalog");
    exec("DELETE FROM wanikani_assignments");
    add_subject(1, "kanji", "大", "[\"たい\"]", 5);
    const std::string uid = add_card("猫 " + std::string(c.name));
    // OR IGNORE is needed because the episode row survives from the previous case.
    exec("INSERT OR IGNORE INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at) VALUES(" + episode +
         ",'Frieren 01','/videos/frieren-01.mkv','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')");
    exec("INSERT INTO native_card_sources(card_uid,source_type,episode_uid,episode_title,cue_start_ms,cue_end_ms,"
         "created_at) VALUES('" + uid + "','episode'," + episode + ",'Frieren 01',61000,63500,'2026-01-01T00:00:00+00:00')");
    // This proves the data was readable before the change, so the failure below is due to c.sql
    // alone.
    ASSERT_TRUE(browse_catalog(db()).ok()) << c.name;
    exec(c.sql);
    auto catalog = browse_catalog(db());
    ASSERT_FALSE(catalog.ok()) << c.name;
    EXPECT_EQ(catalog.error(), AppError::UnsupportedDatabaseVersion) << c.name;
  }
}

// The database lock is held and a prompt change is committed through it.
// browse_catalog_for_connection reading on that same held connection must then see the committed
// prompt and phase.
TEST_F(BrowseCatalog, OnAHeldConnectionItSeesTheChangeCommittedJustBefore) {
  add_card("古い");
  auto guard = db().lock();
  ASSERT_TRUE(guard.ok());
  Connection& connection = ***guard;
  {
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction.ok());
    ASSERT_TRUE(connection.exec("UPDATE native_cards SET prompt='新しい', learning_phase='review'").ok());
    ASSERT_TRUE(transaction->commit().ok());
  }
  auto catalog = browse_catalog_for_connection(connection);
  ASSERT_TRUE(catalog.ok());
  ASSERT_EQ(catalog->items.size(), 1u);
  EXPECT_EQ(catalog->items[0].characters, "新しい");
  EXPECT_EQ(catalog->known, 1u);
}

// 10,001 cards are created in two calls. The list is cut at 10,000 items, the total still counts
// all of them, and limited marks the cut.
TEST_F(BrowseCatalog, MoreThanTenThousandCardsAreCountedButNotListed) {
  std::vector<NativeCardInput> cards(10'000, card("語"));
  ASSERT_TRUE(create_native_cards(db(), cards, at(0)).ok());
  ASSERT_TRUE(create_native_cards(db(), {card("最後")}, at(0)).ok());
  auto catalog = browse_catalog(db()).value();
  EXPECT_TRUE(catalog.limited);
  EXPECT_EQ(catalog.items.size(), 10'000u);
  EXPECT_EQ(catalog.total, 10'001u);
}

}  // namespace
}  // namespace yarno::database
