// Storing a WaniKani download: the rows of each table, the reopening and closing of
// assignments, the settlement of uncertain posts, the cursors, and all-or-nothing failure.

#include "database/wanikani_sync.hpp"

#include "wanikani_store_support.hpp"

namespace yarno::database {
namespace {

using testing::catalog_item;
using testing::due_item;
using testing::sync_time;
namespace wk = integrations::wanikani::provider;

// Adds nothing of its own; every test runs on the state and helpers of the shared WaniKani store
// fixture.
class WaniKaniSync : public testing::WaniKaniStoreTest {};

// The subject type is always "vocabulary", and the default update time is the same text that
// full_sync sends as its study materials cursor.
wk::StudyMaterial material(std::uint64_t id, std::uint64_t subject_id, std::vector<std::string> synonyms, bool hidden,
                           std::string updated_at = "2026-02-28T12:00:00.123456+00:00") {
  return {id, subject_id, "vocabulary", std::move(synonyms), hidden, std::move(updated_at)};
}

// One due item for each subject type, each with a catalogue entry at a different SRS stage (4, 5,
// 9, 1), two study materials, one of them hidden, and a cursor, so that one sync writes every
// table.
wk::OfficialSync full_sync() {
  wk::OfficialSync sync;
  // The third argument overrides the availability. Only the vocabulary item gets one (08:00:00.5);
  // the rows below show the others at the fixture's 09:00.
  sync.due = {due_item("kanji.json", 80463006), due_item("vocabulary.json", 80463007, "2026-03-01T08:00:00.5+00:00"),
              due_item("radical.json", 80463008), due_item("kana_vocabulary.json", 80463009)};
  sync.catalog = {catalog_item("kanji.json", 80463006, 4), catalog_item("vocabulary.json", 80463007, 5),
                  catalog_item("radical.json", 80463008, 9), catalog_item("kana_vocabulary.json", 80463009, 1)};
  sync.study_materials = {material(65231, 2467, {"single thing", "one item"}, false),
                          material(65232, 9210, {"cheers"}, true)};
  sync.study_materials_cursor = "2026-02-28T12:00:00.123456+00:00";
  return sync;
}

// The receipt counts the due items (4) and carries the sync time, 10:00. Every sync_time(n) below
// lands n seconds later: 60 gives 10:01, 300 gives 10:05 and 600 gives 10:10.
TEST_F(WaniKaniSync, StoresEveryTableOfADownloadInTheOneTimeForm) {
  auto receipt = sync(full_sync());
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(*receipt, (SyncReceipt{4, "2026-03-01T10:00:00+00:00"}));

  // Rows come back in the order of sync.due. requires_reading is 1 only for the two items that
  // have readings. reading_mnemonic is NULL for the radical and the kana vocabulary. Only the
  // vocabulary item has pronunciation audio. Each assignment uid is "official-" followed by its
  // external id.
  EXPECT_EQ(rows("SELECT uid,external_assignment_id,source,characters,meaning,reading,available_at,"
                 "completed_locally_at,requires_reading,subject_type,subject_id,auxiliary_whitelist,"
                 "auxiliary_blacklist,level,parts_of_speech,reading_mnemonic IS NULL,pronunciation_audio_url,"
                 "pronunciation_audio_content_type,language_code FROM wanikani_assignments ORDER BY id"),
            (std::vector<std::string>{
                "official-80463006|80463006|official|一|[\"One\"]|[\"いち\",\"いつ\"]|2026-03-01T09:00:00+00:00|<null>|1|"
                "kanji|440|[\"1\"]|[\"Ground\"]|1|[]|0|<null>|<null>|ja",
                "official-80463007|80463007|official|一つ|[\"One Thing\"]|[\"ひとつ\"]|2026-03-01T08:00:00.5+00:00|"
                "<null>|1|vocabulary|2467|[]|[]|1|[\"numeral\"]|0|https://files.wanikani.com/mpeg-first|audio/mpeg|ja",
                "official-80463008|80463008|official||[\"Ground\"]|[]|2026-03-01T09:00:00+00:00|<null>|0|"
                "radical|1|[]|[]|1|[]|1|<null>|<null>|ja",
                "official-80463009|80463009|official|ありがとう|[\"Thank You\"]|[]|2026-03-01T09:00:00+00:00|<null>|0|"
                "kana_vocabulary|9210|[\"Thanks\"]|[]|2|[\"expression\"]|1|<null>|<null>|ja",
            }));
  // The rich help lists are the parsers' own compact forms.
  const wk::OfficialItem kanji = due_item("kanji.json", 80463006);
  // The expected text comes from the parsers' own serialisers applied to the same fixture, so the
  // test does not hard-code their JSON. The hint segments are empty, and the meaning mnemonic is
  // stored as plain text.
  EXPECT_EQ(rows("SELECT reading_groups,meaning_mnemonic_segments,reading_mnemonic_segments,meaning_hint_segments,"
                 "reading_hint_segments,meaning_mnemonic FROM wanikani_assignments WHERE external_assignment_id=80463006"),
            std::vector<std::string>{json::write(wk::reading_groups_json(kanji.reading_groups)) + "|" +
                                     json::write(wk::segments_json(kanji.meaning_mnemonic_segments)) + "|" +
                                     json::write(wk::segments_json(kanji.reading_mnemonic_segments)) + "|[]|[]|" +
                                     kanji.meaning_mnemonic});
  // Keeps the comparison above meaningful: if the fixture had no reading groups, both sides would
  // be "[]".
  EXPECT_NE(text("SELECT reading_groups FROM wanikani_assignments WHERE external_assignment_id=80463006"), "[]");

  // The hidden material 65232 was given the synonym "cheers" but stores [], so a hidden material
  // keeps no synonyms. provider_updated_at keeps its microseconds exactly as received.
  EXPECT_EQ(rows("SELECT id,subject_id,subject_type,meaning_synonyms_json,hidden,provider_updated_at,language_code "
                 "FROM wanikani_study_materials ORDER BY subject_id"),
            (std::vector<std::string>{
                "65231|2467|vocabulary|[\"single thing\",\"one item\"]|0|2026-02-28T12:00:00.123456+00:00|ja",
                "65232|9210|vocabulary|[]|1|2026-02-28T12:00:00.123456+00:00|ja"}));

  // Ordered by subject_id, not by download order. Every row takes the sync time as synced_at and
  // its stage from catalog_item's third argument.
  EXPECT_EQ(rows("SELECT subject_id,assignment_id,subject_type,characters,meanings_json,readings_json,srs_stage,"
                 "available_at,unlocked_at,started_at,passed_at,burned_at,synced_at FROM wanikani_subject_catalog "
                 "ORDER BY subject_id"),
            (std::vector<std::string>{
                "1|80463008|radical||[\"Ground\"]|[]|9|2026-03-02T10:00:00+00:00|2025-12-01T09:00:00+00:00|"
                "2025-12-01T09:05:00.5+00:00|<null>|<null>|2026-03-01T10:00:00+00:00",
                "440|80463006|kanji|一|[\"One\"]|[\"いち\",\"いつ\"]|4|2026-03-02T10:00:00+00:00|"
                "2025-12-01T09:00:00+00:00|2025-12-01T09:05:00.5+00:00|<null>|<null>|2026-03-01T10:00:00+00:00",
                "2467|80463007|vocabulary|一つ|[\"One Thing\"]|[\"ひとつ\"]|5|2026-03-02T10:00:00+00:00|"
                "2025-12-01T09:00:00+00:00|2025-12-01T09:05:00.5+00:00|<null>|<null>|2026-03-01T10:00:00+00:00",
                "9210|80463009|kana_vocabulary|ありがとう|[\"Thank You\"]|[\"ありがとう\"]|1|2026-03-02T10:00:00+00:00|"
                "2025-12-01T09:00:00+00:00|2025-12-01T09:05:00.5+00:00|<null>|<null>|2026-03-01T10:00:00+00:00",
            }));

  // The due stream is stamped with the sync time, while the study materials stream stores the
  // download's cursor text instead.
  EXPECT_EQ(rows("SELECT stream,last_success_at FROM provider_sync_state ORDER BY stream"),
            (std::vector<std::string>{"due_assignments|2026-03-01T10:00:00+00:00",
                                      "study_materials|2026-02-28T12:00:00.123456+00:00"}));
  // Each sync writes one event with no subject. Its item count equals the receipt's, and its uid
  // is 36 characters long.
  EXPECT_EQ(rows("SELECT event_type,scheduling_owner,subject_uid,occurred_at,properties_json,language_code,"
                 "length(uid) FROM activity_events"),
            std::vector<std::string>{"wanikani_sync|wanikani|<null>|2026-03-01T10:00:00+00:00|{\"items\":4}|ja|36"});
}

// The second download drops three due items, moves the kanji to stage 5 and brings a new material
// for subject 2467.
TEST_F(WaniKaniSync, ASecondSyncReplacesStudyMaterialsAndRewritesTheCatalogue) {
  sync_ok(full_sync());
  wk::OfficialSync second;
  second.due = {due_item("kanji.json", 80463006)};
  second.catalog = {catalog_item("kanji.json", 80463006, 5)};
  second.study_materials = {material(70000, 2467, {"one"}, true, "2026-03-01T09:59:00+00:00")};
  sync_ok(second, sync_time(60));

  // Material 70000 takes the place of 65231 because both belong to subject 2467. Material 65232,
  // which is missing from the second download, stays as it was. Study materials are therefore
  // replaced per subject, not wiped as a table.
  EXPECT_EQ(rows("SELECT id,subject_id,meaning_synonyms_json,hidden,provider_updated_at FROM wanikani_study_materials "
                 "ORDER BY subject_id"),
            (std::vector<std::string>{"70000|2467|[]|1|2026-03-01T09:59:00+00:00",
                                      "65232|9210|[]|1|2026-02-28T12:00:00.123456+00:00"}));
  // The catalogue, by contrast, holds only what the latest download sent, stamped 10:01.
  EXPECT_EQ(rows("SELECT subject_id,srs_stage,synced_at FROM wanikani_subject_catalog"),
            std::vector<std::string>{"440|5|2026-03-01T10:01:00+00:00"});
  // The items no longer due stay, closed at this sync.
  EXPECT_EQ(rows("SELECT external_assignment_id,completed_locally_at FROM wanikani_assignments ORDER BY id"),
            (std::vector<std::string>{"80463006|<null>", "80463007|2026-03-01T10:01:00+00:00",
                                      "80463008|2026-03-01T10:01:00+00:00", "80463009|2026-03-01T10:01:00+00:00"}));
  // One event per sync, each counting only that sync's due items.
  EXPECT_EQ(rows("SELECT properties_json FROM activity_events ORDER BY id"),
            (std::vector<std::string>{"{\"items\":4}", "{\"items\":1}"}));
}

// Each case builds a fresh database, syncs the kanji due at 09:00 with the sync time 10:00, runs
// its setup SQL, then syncs its own due list at 10:05.
TEST_F(WaniKaniSync, EdgeCasesOfClosingReopeningAndSettling) {
  const std::int64_t kanji = 80463006;
  struct Case {
    const char* name;
    std::vector<std::string> setup;  // SQL run after a first sync of the kanji due at 09:00
    std::vector<wk::OfficialItem> due;
    std::vector<std::string> assignment;  // external id | completed_locally_at, by id
    std::vector<std::string> outbox;      // uid | status | last_error, by id
    std::uint32_t imported;
  };
  // The kanji's new availability in the second download, half an hour after the first. The post
  // times in the cases fall on either side of it. 2026-03-01T18:30:00+09:00 is the same instant,
  // 09:30 UTC, so posts are compared as instants, not as text.
  const std::string later = "2026-03-01T09:30:00+00:00";
  const std::string then = "2026-03-01T10:05:00+00:00";  // the second sync's time
  // A submitted post made before the new availability (09:10 < 09:30), or with an unreadable time,
  // lets the assignment reopen; one made at or after it keeps it closed at 10:05. An ambiguous
  // post becomes submitted with its error cleared when its assignment is no longer due, even for
  // an id that was never stored, or when it was made before the availability. Made at or after the
  // availability, or with an unreadable time, it stays ambiguous. imported counts only the second
  // download's due items.
  const std::vector<Case> cases = {
      {"an empty sync closes every official assignment", {}, {}, {"80463006|" + then}, {}, 0},
      {"a later availability than every submitted post reopens",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status) "
        "VALUES('p1',80463006,0,0,'2026-03-01T09:10:00+00:00','submitted')"},
       {due_item("kanji.json", kanji, later)},
       {"80463006|<null>"},
       {"p1|submitted|<null>"},
       1},
      {"a submitted post made exactly at the availability keeps it closed",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status) "
        "VALUES('p1',80463006,0,0,'2026-03-01T18:30:00+09:00','submitted')"},
       {due_item("kanji.json", kanji, later)},
       {"80463006|" + then},
       {"p1|submitted|<null>"},
       1},
      {"a submitted post whose time does not read is ignored",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status) "
        "VALUES('p1',80463006,0,0,'later today','submitted')"},
       {due_item("kanji.json", kanji, later)},
       {"80463006|<null>"},
       {"p1|submitted|<null>"},
       1},
      {"an ambiguous post whose assignment is no longer due landed",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
        "last_error) VALUES('p1',80463006,0,1,'2026-03-01T09:20:00+00:00','ambiguous','interrupted')",
        // an ambiguous post of an assignment never stored: nothing to close
        "INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
        "last_error) VALUES('p2',5,0,0,'2026-03-01T09:20:00+00:00','ambiguous','interrupted')"},
       {},
       {"80463006|" + then},
       {"p1|submitted|<null>", "p2|submitted|<null>"},
       0},
      {"an ambiguous post older than the new availability landed; step 3 decides the assignment",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
        "last_error) VALUES('p1',80463006,0,0,'2026-03-01T09:20:00+00:00','ambiguous','interrupted')"},
       {due_item("kanji.json", kanji, later)},
       {"80463006|<null>"},
       {"p1|submitted|<null>"},
       1},
      {"an ambiguous post made at or after the availability stays uncertain",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
        "last_error) VALUES('p1',80463006,0,0,'2026-03-01T09:30:00+00:00','ambiguous','interrupted')",
        "INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
        "last_error) VALUES('p2',80463006,0,0,'2026-03-01T09:45:00+00:00','ambiguous','interrupted')"},
       {due_item("kanji.json", kanji, later)},
       {"80463006|<null>"},
       {"p1|ambiguous|interrupted", "p2|ambiguous|interrupted"},
       1},
      {"an ambiguous post whose time does not read stays uncertain",
       {"INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status,"
        "last_error) VALUES('p1',80463006,0,0,'soon','ambiguous','interrupted')"},
       {due_item("kanji.json", kanji, later)},
       {"80463006|<null>"},
       {"p1|ambiguous|interrupted"},
       1},
  };
  // A fresh database for each case, so that outbox rows and closures cannot carry over from one
  // case to the next.
  for (const Case& c : cases) {
    fresh_database();
    wk::OfficialSync first;
    first.due = {due_item("kanji.json", kanji)};
    sync_ok(first);
    // The setup runs after the first sync, so that the posts refer to an assignment that is
    // already stored.
    for (const auto& sql : c.setup) exec(sql);
    wk::OfficialSync second;
    second.due = c.due;
    // sync_time(300) is 10:05, the time written as `then` in the expected rows.
    auto receipt = sync(second, sync_time(300));
    ASSERT_TRUE(receipt.ok()) << c.name;
    EXPECT_EQ(receipt->imported, c.imported) << c.name;
    EXPECT_EQ(rows("SELECT external_assignment_id,completed_locally_at FROM wanikani_assignments ORDER BY id"),
              c.assignment)
        << c.name;
    // Ordered by id, which is the insertion order of the setup rows.
    EXPECT_EQ(rows("SELECT uid,status,last_error FROM official_review_outbox ORDER BY id"), c.outbox) << c.name;
  }
}

TEST_F(WaniKaniSync, TheStudyMaterialsCursorIsKeptUntilANewOneComes) {
  // With no state row at all, the read succeeds and returns no cursor.
  auto fresh = study_materials_cursor(db());
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(*fresh);

  sync_ok(full_sync());
  wk::OfficialSync without;
  // A download without a cursor leaves the stored one in place.
  sync_ok(without, sync_time(60));
  auto kept = study_materials_cursor(db());
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "2026-02-28T12:00:00.123456+00:00");

  // Kept as received, also in another offset.
  wk::OfficialSync moved;
  // Stored verbatim with its +09:00 offset, not rewritten to UTC.
  moved.study_materials_cursor = "2026-03-01T19:00:00+09:00";
  sync_ok(moved, sync_time(120));
  EXPECT_EQ(*study_materials_cursor(db()), "2026-03-01T19:00:00+09:00");

  // A row that exists but holds NULL is a fault in the stored state and reads as a Database error,
  // unlike a missing row, which reads as no cursor.
  exec("UPDATE provider_sync_state SET last_success_at=NULL WHERE stream='study_materials'");
  auto null_cursor = study_materials_cursor(db());
  ASSERT_FALSE(null_cursor.ok());
  EXPECT_EQ(null_cursor.error(), AppError::Database);
}

TEST_F(WaniKaniSync, AFailedSyncLeavesEveryTableAsItWas) {
  sync_ok(full_sync());
  // The download below makes the kanji available at 09:45, so this 09:20 ambiguous post would be
  // settled as submitted. The dump check therefore also covers outbox changes being rolled back.
  exec("INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status) "
       "VALUES('p1',80463006,0,0,'2026-03-01T09:20:00+00:00','ambiguous')");
  // A snapshot of every table to compare against after each failed sync.
  const auto before = dump();

  struct Case {
    const char* name;
    std::function<void(wk::OfficialSync&)> change;
    std::string trigger;
    AppError::Variant expected;
  };
  // Text in the download that does not read as a time (including the impossible date of February
  // 30) fails as ProviderUnavailable. Values the schema refuses fail as Database. The trigger
  // makes the activity row, written last, fail after every other write, so all earlier writes must
  // roll back.
  const std::vector<Case> cases = {
      {"a due time that does not read", [](wk::OfficialSync& s) { s.due.back().available_at = "tomorrow"; }, "",
       AppError::ProviderUnavailable},
      {"a cursor that does not read", [](wk::OfficialSync& s) { s.study_materials_cursor = "2026-02-30"; }, "",
       AppError::ProviderUnavailable},
      {"a level the column refuses", [](wk::OfficialSync& s) { s.due.back().level = 61; }, "", AppError::Database},
      {"an audio type the column refuses",
       [](wk::OfficialSync& s) { s.due[1].pronunciation_audio->content_type = "audio/wav"; }, "", AppError::Database},
      {"a catalogue stage of 10", [](wk::OfficialSync& s) { s.catalog.back().srs_stage = 10; }, "",
       AppError::Database},
      {"a refused activity row, the last step", [](wk::OfficialSync&) {},
       "CREATE TRIGGER refuse_sync BEFORE INSERT ON activity_events WHEN NEW.event_type='wanikani_sync' "
       "BEGIN SELECT RAISE(ABORT,'refused'); END",
       AppError::Database},
  };
  // Every case starts from the same download, which would change every table: it moves the kanji
  // to 09:45, adds assignment 80463010, sets catalogue stage 6 and brings a new material and
  // cursor. An unchanged dump therefore shows nothing was kept.
  for (const Case& c : cases) {
    wk::OfficialSync changed;
    changed.due = {due_item("kanji.json", 80463006, "2026-03-01T09:45:00+00:00"),
                   due_item("vocabulary.json", 80463010)};
    changed.catalog = {catalog_item("kanji.json", 80463006, 6)};
    changed.study_materials = {material(70001, 2467, {"thing"}, false)};
    changed.study_materials_cursor = "2026-03-01T09:00:00+00:00";
    c.change(changed);
    // The trigger exists only for its own case and is dropped afterwards, so the other cases can
    // still write activity rows.
    if (!c.trigger.empty()) exec(c.trigger);
    auto receipt = sync(changed, sync_time(600));
    ASSERT_FALSE(receipt.ok()) << c.name;
    EXPECT_EQ(receipt.error(), c.expected) << c.name;
    // The whole database matches the snapshot, not just the table whose write failed.
    EXPECT_EQ(dump(), before) << c.name;
    if (!c.trigger.empty()) exec("DROP TRIGGER refuse_sync");
  }
}

// Kana vocabulary with no readings shows its characters unchanged, surrounding spaces included,
// unless they are only whitespace (U+3000 counts), in which case it shows nothing. Readings that
// are present win. The type must match exactly, so "Kana_vocabulary" gets no fallback; other types
// return their readings as given.
TEST(WaniKaniBrowseReadings, KanaVocabularyShowsItsCharactersWhenItHasNoReadings) {
  struct Case {
    const char* type;
    const char* characters;
    std::vector<std::string> readings;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"kana_vocabulary", "ありがとう", {}, {"ありがとう"}},
      {"kana_vocabulary", " すごい ", {}, {" すごい "}},
      {"kana_vocabulary", " \u3000", {}, {}},
      {"kana_vocabulary", "ありがとう", {"ありがと"}, {"ありがと"}},
      {"vocabulary", "一つ", {}, {}},
      {"Kana_vocabulary", "ありがとう", {}, {}},
      {"kanji", "一", {"いち", "いつ"}, {"いち", "いつ"}},
  };
  // The type and characters label each failure, since several cases share a type.
  for (const Case& c : cases)
    EXPECT_EQ(browse_wanikani_readings(c.type, c.characters, c.readings), c.expected) << c.type << c.characters;
}

}  // namespace
}  // namespace yarno::database
