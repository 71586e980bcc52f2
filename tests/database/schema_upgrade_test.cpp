// Old files reach the current schema with their data moved, seeded and repaired: fixtures are
// built at an older version by running our own scripts, filled with rows of that version's
// form, then brought up to date.

#include <regex>

#include "database_test_support.hpp"

namespace yarno::database {
namespace {

using testing::exec_ok;
using testing::query_int;
using testing::query_rows;
using testing::query_text;

using Rows = std::vector<std::string>;

// An in-memory file at `version` holding the rows of `fill`.
std::unique_ptr<Connection> old_file(int version, const std::string& fill) {
  // Opens an in-memory connection, runs scripts 1 through `version` on it, then runs `fill`
  // against that version's tables. Failures here use EXPECT rather than ASSERT because gtest's
  // fatal assertions return void, which a function returning a connection cannot do.
  auto opened = Connection::open_in_memory();
  EXPECT_TRUE(opened.ok());
  auto connection = std::move(opened).value();
  // Foreign keys are switched on before any script runs, so both the scripts and the fill are
  // checked against references with enforcement active.
  EXPECT_TRUE(connection->exec("PRAGMA foreign_keys=ON;").ok());
  Status built = run_migration_chain(*connection, 1, version);
  EXPECT_TRUE(built.ok()) << built.error().detail();
  // An empty fill runs nothing. The version-23 tests rely on this: they call old_file(0, "") and
  // then build the file themselves with make_premerge_v23_file.
  if (!fill.empty()) exec_ok(*connection, fill);
  return connection;
}

// A failing ASSERT here returns only from this helper, not from the calling test. The test's later
// checks still run and report against the unupgraded file.
void upgrade(Connection& connection) {
  Status status = bring_schema_up_to_date(connection);
  ASSERT_TRUE(status.ok()) << status.error().detail();
  // Dereferences the result of read_user_version, so the version must be readable after a
  // successful upgrade. It must equal kSchemaVersion exactly.
  EXPECT_EQ(*read_user_version(connection), kSchemaVersion);
}

// The schema and every row of the given tables, to show that a failed upgrade changed nothing.
std::string snapshot(Connection& connection, std::initializer_list<const char*> tables) {
  // The schema text is sorted by object name so that two snapshots can be compared as strings.
  // Table rows are listed in the order SQLite returns them, with each row prefixed by its table
  // name.
  std::string out;
  for (const std::string& row : query_rows(connection, "SELECT name, sql FROM sqlite_schema ORDER BY name")) out += row + "\n";
  // The user_version is part of the snapshot. A failed upgrade that bumped it but left the tables
  // alone would still show up as a difference.
  out += "user_version " + std::to_string(*read_user_version(connection)) + "\n";
  for (const char* table : tables) {
    for (const std::string& row : query_rows(connection, std::string("SELECT * FROM ") + table)) {
      out += std::string(table) + ": " + row + "\n";
    }
  }
  return out;
}

// Matches a lowercase hex id in 8-4-4-4-12 groups whose third group begins with 4 and whose fourth
// group begins with a. Operation ids are random, so tests check only their form.
const std::regex kOperationUid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-a[0-9a-f]{3}-[0-9a-f]{12}");
// Matches a UTC timestamp with milliseconds, such as 2026-01-01T00:00:00.000Z. Timestamps written
// during the upgrade are compared by form only, because their value changes from run to run.
const std::regex kMigrationTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// Three official assignments: wa (id 1, cat), wb (id 2, dog) and wc (id 3, written in kana with a
// matching reading). They are inserted as wb, wa, wc, so expected orders such as wa before wb
// cannot come from insertion order.
constexpr const char* kOfficialAssignments = R"sql(
INSERT INTO wanikani_assignments(uid, external_assignment_id, source, characters, meaning, reading, available_at)
VALUES ('wb', 2, 'official', '犬', 'dog', '["いぬ"]', 't'),
       ('wa', 1, 'official', '猫', 'cat', '["ねこ"]', 't'),
       ('wc', 3, 'official', 'ねこ', 'cat', '["ねこ"]', 't');
)sql";

// At version 9 there are five attempts. Only att1 and att2 are open official ones on real
// assignments: att3 is consumed, att4 names a demo subject, and att5 belongs to native_fsrs.
TEST(SchemaUpgrade, OpenOfficialAttemptsBecomeOneSessionWithItsPrompts) {
  auto connection = old_file(9, std::string(kOfficialAssignments) + R"sql(
INSERT INTO review_attempts(uid, owner, subject_uid, question, expires_at, consumed_at) VALUES
  ('att1', 'wanikani', 'wb', 'meaning', 't', NULL),
  ('att2', 'wanikani', 'wa', 'reading', 't', NULL),
  ('att3', 'wanikani', 'wc', 'meaning', 't', '2026-01-01T00:00:00Z'),
  ('att4', 'wanikani', 'demo-cat', 'meaning', 't', NULL),
  ('att5', 'native_fsrs', 'wc', 'meaning', 't', NULL);
INSERT INTO official_review_progress(attempt_uid, incorrect_meaning, incorrect_reading) VALUES ('att2', 1, 3);
)sql");
  upgrade(*connection);

  // The batch size of 2 counts the subjects of att1 and att2 (wb and wa). The other three attempts
  // do not reach the session.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, batch_size, ordering, finished_at, pronunciation_audio_enabled "
                                    "FROM official_review_sessions"),
            Rows{"migrated-open-official-session|2|available|<null>|0"});
  // started_at is checked only against kMigrationTime, because its value is set while the upgrade
  // runs.
  EXPECT_TRUE(std::regex_match(query_text(*connection, "SELECT started_at FROM official_review_sessions"), kMigrationTime));
  // Positions follow the subjects wa then wb, even though att1 (wb) comes before att2 (wa) in the
  // fill.
  EXPECT_EQ(query_rows(*connection, "SELECT subject_uid, position FROM official_review_session_items ORDER BY position"),
            (Rows{"wa|0", "wb|1"}));
  // Script 15: a meaning and a reading prompt per item; the reading attempt of wa shows its
  // meaning was already answered, and its wrong answers carry over.
  EXPECT_EQ(query_rows(*connection, "SELECT subject_uid, question, position, state, incorrect_count "
                                    "FROM official_review_session_prompts ORDER BY position"),
            (Rows{"wa|meaning|0|complete|1", "wa|reading|1|pending|3", "wb|meaning|2|pending|0",
                  "wb|reading|3|pending|0"}));
  // Script 21 ties the open attempts to the session; script 22 removes the demo attempt.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, session_uid FROM review_attempts ORDER BY uid"),
            (Rows{"att1|migrated-open-official-session", "att2|migrated-open-official-session", "att3|<null>",
                  "att5|<null>"}));
  // Alongside the removal of demo attempt att4, no assignment with source 'demo' is left after the
  // upgrade.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM wanikani_assignments WHERE source='demo'"), 0);
}

// The only attempt has a non-null consumed_at ('done'), so it is not open. No session and no
// session items are created.
TEST(SchemaUpgrade, NoOpenOfficialAttemptMeansNoSession) {
  auto connection = old_file(9, std::string(kOfficialAssignments) +
                                    "INSERT INTO review_attempts(uid, owner, subject_uid, question, expires_at, consumed_at) "
                                    "VALUES ('att1', 'wanikani', 'wa', 'meaning', 't', 'done');");
  upgrade(*connection);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM official_review_sessions"), 0);
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM official_review_session_items"), 0);
}

// Earlier releases could leave a meaning and a reading attempt of one subject open at once;
// such a file used to fail script 10 on every start.
TEST(SchemaUpgrade, TwoOpenAttemptsForOneSubjectBecomeOneSessionItem) {
  // Goes through Database::open on a file path rather than calling bring_schema_up_to_date on a
  // connection. Failures during the open surface as an error result instead.
  testing::TempDir dir;
  const auto path = dir.file("yarno.sqlite3");
  {
    auto connection = testing::file_at_version(path, 9);
    exec_ok(*connection, std::string(kOfficialAssignments) + R"sql(
INSERT INTO review_attempts(uid, owner, subject_uid, question, expires_at, consumed_at) VALUES
  ('att1', 'wanikani', 'wa', 'meaning', '2025-03-01T10:00:00.000Z', NULL),
  ('att2', 'wanikani', 'wa', 'reading', '2025-03-01T10:05:00.000Z', NULL),
  ('att3', 'wanikani', 'wb', 'meaning', '2025-03-01T10:01:00.000Z', NULL);
INSERT INTO official_review_progress(attempt_uid, incorrect_meaning, incorrect_reading) VALUES ('att1', 1, 0);
)sql");
  }
  // The returned database is kept in scope while a second, raw connection reads the file to
  // inspect it.
  auto opened = Database::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error().detail();
  auto connection = testing::raw_connection(path);
  EXPECT_EQ(*read_user_version(*connection), kSchemaVersion);
  // Three open attempts cover two subjects, so the batch size is 2. wa's meaning and reading
  // attempts share a single session item.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, batch_size FROM official_review_sessions"),
            Rows{"migrated-open-official-session|2"});
  EXPECT_EQ(query_rows(*connection, "SELECT subject_uid, position FROM official_review_session_items ORDER BY position"),
            (Rows{"wa|0", "wb|1"}));
  // Both attempts of wa are kept, tied to the session, and its meaning shows as answered.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, session_uid, consumed_at FROM review_attempts ORDER BY uid"),
            (Rows{"att1|migrated-open-official-session|<null>", "att2|migrated-open-official-session|<null>",
                  "att3|migrated-open-official-session|<null>"}));
  // wa's meaning prompt is complete with 1 wrong answer, taken from att1's progress row
  // (incorrect_meaning 1). Its reading prompt is pending with 0, because att1 records
  // incorrect_reading 0 and att2 has no progress row. wb has no progress, so both its prompts are
  // pending with 0.
  EXPECT_EQ(query_rows(*connection, "SELECT subject_uid, question, position, state, incorrect_count "
                                    "FROM official_review_session_prompts ORDER BY position"),
            (Rows{"wa|meaning|0|complete|1", "wa|reading|1|pending|0", "wb|meaning|2|pending|0",
                  "wb|reading|3|pending|0"}));
}

// The fixture stops at version 2, so scripts 3 and 4 run during the upgrade and see the open
// attempts r1 (wc) and r2 (wa).
TEST(SchemaUpgrade, AnswerShapeAndSubjectTypesOfOfficialAssignments) {
  // Script 3 drops the reading question of subjects whose reading is their own characters;
  // script 4 names such subjects kana vocabulary.
  auto connection = old_file(2, std::string(kOfficialAssignments) + R"sql(
UPDATE wanikani_assignments SET reading=json_array(characters) WHERE uid='wc';
INSERT INTO review_attempts(uid, owner, subject_uid, question, expires_at) VALUES
  ('r1', 'wanikani', 'wc', 'reading', 't'), ('r2', 'wanikani', 'wa', 'reading', 't');
INSERT INTO official_review_progress(attempt_uid, incorrect_meaning) VALUES ('r2', 1);
)sql");
  upgrade(*connection);
  // wc, whose reading is its own characters, gets requires_reading 0 and type kana_vocabulary. wa
  // and wb keep the reading with type vocabulary.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, requires_reading, subject_type FROM wanikani_assignments ORDER BY uid"),
            (Rows{"wa|1|vocabulary", "wb|1|vocabulary", "wc|0|kana_vocabulary"}));
  // r1 asked for wc's reading and becomes a meaning question. r2 on wa still needs its reading, so
  // it keeps the reading question.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, question FROM review_attempts ORDER BY uid"),
            (Rows{"r1|meaning", "r2|reading"}));
  // r2's progress row survives with incorrect_meaning 1. The incorrect count the fill left unset
  // reads 0.
  EXPECT_EQ(query_rows(*connection, "SELECT * FROM official_review_progress"), Rows{"r2|1|0"});
}

// At version 12, episode e1 points at subtitle session s1 and e2 points at none. Kanji 440 refers
// to assignment 1, which is wa, and kanji 441 refers to assignment 9, which does not exist.
TEST(SchemaUpgrade, EpisodeSessionsKanjiCatalogueAndReadingsCarryOver) {
  auto connection = old_file(12, std::string(kOfficialAssignments) + R"sql(
INSERT INTO subtitle_sessions(uid, title, started_at) VALUES ('s1', 'Ep', 't'), ('s2', 'Ep', 't');
INSERT INTO immersion_episodes(uid, display_title, media_path, session_uid, created_at, updated_at)
VALUES ('e1', 'Ep 1', '/a.mkv', 's1', 't', 't'), ('e2', 'Ep 2', '/b.mkv', NULL, 't', 't');
INSERT INTO wanikani_kanji_catalog(subject_id, assignment_id, characters, meanings_json, srs_stage, synced_at)
VALUES (440, 1, '一', '["One"]', 5, 't'), (441, 9, '二', '["Two"]', 9, 't');
)sql");
  upgrade(*connection);
  // Only e1 has a session, so the link table gets the single pair e1|s1. e2 gets no row.
  EXPECT_EQ(query_rows(*connection, "SELECT * FROM immersion_episode_subtitle_sessions"), Rows{"e1|s1"});
  // Script 17 moves the kanji; script 29 gives them the readings of their official assignment
  // where those are JSON.
  EXPECT_EQ(query_rows(*connection, "SELECT subject_id, assignment_id, subject_type, characters, srs_stage, "
                                    "readings_json, language_code FROM wanikani_subject_catalog ORDER BY subject_id"),
            (Rows{"440|1|kanji|一|5|[\"ねこ\"]|ja", "441|9|kanji|二|9|[]|ja"}));
}

// Each case starts a fresh file at version 22, so script 23 runs during the upgrade and decides
// the audio setting from the settings row's updated_at.
TEST(SchemaUpgrade, PronunciationAudioTurnsOnOnlyForUntouchedSettings) {
  struct Case {
    const char* name;
    const char* settings_time;  // updated_at of the settings row before script 23
    int expected;
  };
  // A settings time far in the past counts as untouched and turns audio on (1). One far in the
  // future counts as changed and leaves it off (0).
  for (const Case& c : {Case{"never changed since script 16", "2000-01-01T00:00:00.000Z", 1},
                        Case{"changed after script 16", "2999-01-01T00:00:00.000Z", 0}}) {
    // SCOPED_TRACE adds the case name to every failure message inside this loop iteration.
    SCOPED_TRACE(c.name);
    auto connection = old_file(22, std::string("UPDATE official_review_settings SET updated_at='") + c.settings_time + "'");
    upgrade(*connection);
    EXPECT_EQ(query_int(*connection, "SELECT pronunciation_audio_enabled FROM official_review_settings"), c.expected);
  }
}

// At version 19 there are two study-time segments and no outbox, so every outbox row must come
// from the upgrade.
TEST(SchemaUpgrade, ExistingStudyTimeIsQueuedWithRandomOperationIds) {
  auto connection = old_file(19, R"sql(
INSERT INTO study_time_segments(uid, activity, started_at, last_active_at) VALUES
  ('seg1', 'wanikani', '2026-01-01T00:00:00Z', '2026-01-01T00:05:00Z'),
  ('seg2', 'yarnoCards', '2026-01-02T00:00:00Z', '2026-01-02T00:05:00Z');
)sql");
  upgrade(*connection);
  // query_rows joins columns with '|' and prints NULL as <null>. The regex below relies on that
  // format.
  auto rows = query_rows(*connection, "SELECT segment_uid, operation_uid, account_id, created_at FROM study_time_outbox "
                                      "ORDER BY segment_uid");
  ASSERT_EQ(rows.size(), 2u);
  std::set<std::string> operations;
  for (const std::string& row : rows) {
    std::smatch m;
    // Splits each row into its segment, operation id and creation time. It also requires
    // account_id to be null, since no account is set at this version.
    ASSERT_TRUE(std::regex_match(row, m, std::regex(R"((seg\d)\|([^|]+)\|<null>\|([^|]+))"))) << row;
    EXPECT_TRUE(std::regex_match(m[2].str(), kOperationUid)) << m[2];
    EXPECT_TRUE(std::regex_match(m[3].str(), kMigrationTime)) << m[3];
    operations.insert(m[2]);
  }
  // Two distinct operation ids across two rows means each segment received its own id, not a
  // shared one.
  EXPECT_EQ(operations.size(), 2u);
  // The account table holds the single row id 1, with no account set.
  EXPECT_EQ(query_rows(*connection, "SELECT id, account_id FROM current_study_time_account"), Rows{"1|<null>"});
}

TEST(SchemaUpgrade, ExtensionObservationsFoldIntoImmersionTime) {
  // Setting account_id to 'acct' makes the upgrade stamp that account on new segments and outbox
  // rows.
  auto connection = old_file(24, R"sql(
UPDATE current_study_time_account SET account_id='acct';
INSERT INTO study_time_segments(uid, activity, started_at, last_active_at, sync_account_id) VALUES
  ('seg-old', 'immersion', '2026-01-03T08:00:00.000Z', '2026-01-03T08:30:00.000Z', 'acct');
INSERT INTO extension_observations(uid, site, started_at, ended_at, active_seconds, created_at, synced_at) VALUES
  -- one interval seen twice: the earlier-created row gives the segment, the pending one queues it
  ('x2', 'https://www.netflix.com', '2026-01-01T10:00:00+00:00', '2026-01-01T10:10:00+00:00', 600, '2026-01-01T10:10:02Z', NULL),
  ('x1', 'https://www.youtube.com', '2026-01-01T10:00:00Z', '2026-01-01T10:10:00Z', 600, '2026-01-01T10:10:01Z', '2026-01-01T11:00:00Z'),
  -- synced time of its own: a segment without an outbox row
  ('x9', 'https://www.youtube.com', '2026-01-02T10:00:00Z', '2026-01-02T10:00:30Z', 30, '2026-01-02T10:01:00Z', 't'),
  -- the same interval as an existing segment of the account: only queued, for that segment
  ('x8', 'https://www.youtube.com', '2026-01-03T08:00:00Z', '2026-01-03T08:30:00Z', 1800, '2026-01-03T09:00:00Z', NULL),
  -- not study time
  ('x3', 'https://example.com', '2026-01-04T10:00:00Z', '2026-01-04T10:10:00Z', 600, 't', NULL),
  ('x4', 'https://www.youtube.com', '2026-01-04T11:00:00Z', '2026-01-04T11:10:00Z', 599, 't', NULL),
  ('x5', 'https://www.youtube.com', '2026-01-04T12:10:00Z', '2026-01-04T12:00:00Z', 600, 't', NULL),
  ('x6', 'https://www.youtube.com', 'yesterday', '2026-01-04T13:10:00Z', 600, 't', NULL),
  ('x7', 'https://www.youtube.com', '2026-01-04T14:00:00Z', '2026-01-04T20:00:01Z', 21601, 't', NULL);
)sql");
  // x2 and x1 cover the same instant, because +00:00 and Z both mean UTC. x1 was created a second
  // earlier, so it supplies the segment. x8 matches seg-old's interval. Each of x3 to x7 differs
  // in one way: the site, 599 active seconds for a 600-second span, an end before its start, an
  // unreadable start, or a 21601-second span.
  upgrade(*connection);
  // Only seg-old, x1 and x9 exist, with x1 keeping its own Z timestamps. Each new segment is an
  // immersion segment of account acct and is not deleted.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, activity, started_at, last_active_at, sync_account_id, deleted_at "
                                    "FROM study_time_segments ORDER BY uid"),
            (Rows{"seg-old|immersion|2026-01-03T08:00:00.000Z|2026-01-03T08:30:00.000Z|acct|<null>",
                  "x1|immersion|2026-01-01T10:00:00Z|2026-01-01T10:10:00Z|acct|<null>",
                  "x9|immersion|2026-01-02T10:00:00Z|2026-01-02T10:00:30Z|acct|<null>"}));
  auto outbox = query_rows(*connection, "SELECT segment_uid, account_id FROM study_time_outbox ORDER BY segment_uid");
  // x2 is pending, so x1 is queued. x8 is pending, so seg-old is queued rather than getting a
  // duplicate segment. x9 was already synced and gets no outbox row.
  EXPECT_EQ(outbox, (Rows{"seg-old|acct", "x1|acct"}));
  for (const std::string& operation : query_rows(*connection, "SELECT operation_uid FROM study_time_outbox")) {
    EXPECT_TRUE(std::regex_match(operation, kOperationUid)) << operation;
  }
  // Every schema object whose name starts with extension_observations is gone.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'extension_observations%'"), 0);
  // Temporary objects used during the upgrade are dropped before it finishes.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_temp_schema"), 0);
}

// Ids 4 and 7 for cards and 5 and 9 for notes have gaps, so a rebuild that renumbered rows would
// fail the checks below.
TEST(SchemaUpgrade, NotesAndCardMediaKeepTheirIdentityWhenRebuilt) {
  auto connection = old_file(30, R"sql(
INSERT INTO native_cards(id, uid, prompt, reading, answer, due_at, created_at) VALUES
  (4, 'c4', '猫', 'ねこ', 'cat', 't', 't'), (7, 'c7', '犬', 'いぬ', 'dog', 't', 't');
INSERT INTO imported_notes(id, uid, source, expression, reading, meaning, created_at) VALUES
  (5, 'n5', 'anki_tsv', '猫', 'ねこ', 'cat', 't'), (9, 'n9', 'anki_tsv', '犬', 'いぬ', 'dog', 't');
INSERT INTO subtitle_sessions(uid, title, started_at) VALUES ('s1', 'Ep', 't');
INSERT INTO immersion_episodes(uid, display_title, media_path, created_at, updated_at) VALUES ('e1', 'Ep 1', '/a.mkv', 't', 't');
INSERT INTO native_card_media_attachments(uid, card_uid, kind, file_path, content_type, source_episode_uid,
  source_session_uid, cue_start_ms, cue_end_ms, created_at)
VALUES ('m1', 'c4', 'episode_audio', '/m/1.wav', 'audio/wav', 'e1', 's1', 100, 900, 't1');
)sql");
  upgrade(*connection);
  // Both notes keep their ids and uids and gain language code ja.
  EXPECT_EQ(query_rows(*connection, "SELECT id, uid, source, expression, language_code FROM imported_notes ORDER BY id"),
            (Rows{"5|n5|anki_tsv|猫|ja", "9|n9|anki_tsv|犬|ja"}));
  // The attachment row keeps its values. Two new null columns appear between cue_end_ms and
  // created_at.
  EXPECT_EQ(query_rows(*connection, "SELECT * FROM native_card_media_attachments"),
            Rows{"m1|c4|episode_audio|/m/1.wav|audio/wav|e1|s1|100|900|<null>|<null>|t1"});
  // review_order is taken from the card id: 4 and 7.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, review_order FROM native_cards ORDER BY id"), (Rows{"c4|4", "c7|7"}));
  // The audio clip tells script 40 where the card came from.
  EXPECT_EQ(query_rows(*connection, "SELECT * FROM native_card_sources"), Rows{"c4|episode|e1|Ep 1|100|900|t1"});
}

TEST(SchemaUpgrade, LanguageDecksNoteLinksAndCardSourcesAreBackfilled) {
  // Cards 2 to 4 come from import imp1 with review orders 5, 6 and 7. Notes 10 to 12 also come
  // from imp1. c5 and note 13 come from imp2, and c5 is archived. c1 has no import and is linked
  // only through intent i1.
  auto connection = old_file(38, R"sql(
INSERT INTO anki_package_imports(uid, deck_name, source_card_count, imported_card_count, skipped_duplicate_count,
  image_count, created_at) VALUES ('imp1', 'Core', 3, 3, 0, 0, 't'), ('imp2', 'Old', 1, 1, 0, 0, 't');
INSERT INTO native_cards(id, uid, prompt, reading, answer, due_at, created_at, review_order, anki_import_uid, archived_at) VALUES
  (1, 'c1', '本', 'ほん', 'book', 't', 'tc1', 1, NULL, NULL),
  (2, 'c2', '水', 'みず', 'water', 't', 't', 5, 'imp1', NULL),
  (3, 'c3', '火', 'ひ', 'fire', 't', 't', 6, 'imp1', NULL),
  (4, 'c4', '木', 'き', 'tree', 't', 't', 7, 'imp1', NULL),
  (5, 'c5', '金', 'きん', 'gold', 't', 't', 8, 'imp2', 'archived');
INSERT INTO imported_notes(id, uid, source, expression, reading, meaning, created_at, anki_import_uid) VALUES
  (10, 'n-fire', 'anki_apkg', '火', 'ひ', 'fire', 't', 'imp1'),
  (11, 'n-other', 'anki_apkg', '土', 'つち', 'soil', 't', 'imp1'),
  (12, 'n-tree', 'anki_apkg', '木', 'き', 'wood', 't', 'imp1'),
  (13, 'n-gold', 'anki_apkg', '金', 'きん', 'gold', 't', 'imp2'),
  (14, 'n-tsv', 'anki_tsv', '本', 'ほん', 'book', 't', NULL);
INSERT INTO subtitle_sessions(uid, title, started_at) VALUES ('s1', 'Ep', 't');
INSERT INTO immersion_episodes(uid, display_title, media_path, session_uid, created_at, updated_at)
  VALUES ('e1', 'Ep 1', '/a.mkv', 's1', 't', 't');
INSERT INTO immersion_episode_subtitle_sessions(episode_uid, session_uid) VALUES ('e1', 's1');
INSERT INTO subtitle_cues(id, session_uid, start_ms, end_ms, text) VALUES
  (1, 's1', 1000, 2000, '本だ'), (2, 's1', 1000, 2500, '本だ'), (3, 's1', 5000, 5000, '水');
INSERT INTO immersion_card_intents(uid, session_uid, cue_start_ms, expression, context, status, created_card_uid,
  created_at, converted_at) VALUES
  ('i1', 's1', 1000, '本', '本だ', 'created', 'c1', 'ti1', 'tconv'),
  ('i2', 's1', 5000, '水', '水', 'pending', NULL, 'ti2', NULL),
  ('i3', 's1', 7000, '火', 'none', 'pending', NULL, 'ti3', NULL);
)sql");
  upgrade(*connection);
  // Every card must end with language code ja and the one deck uid shown. Any other card is
  // counted here and fails the test.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM native_cards WHERE language_code<>'ja' "
                                   "OR deck_uid IS NOT '00000000-0000-4000-8000-000000000001'"),
            0);
  // The single episode gets language code ja.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM immersion_episodes WHERE language_code='ja'"), 1);
  // c3 finds its note by content; the others by place: the k-th card of an import by review
  // order takes the k-th note by id.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, imported_note_uid FROM native_cards ORDER BY id"),
            (Rows{"c1|<null>", "c2|n-fire", "c3|n-fire", "c4|n-tree", "c5|n-gold"}));
  // Package notes that no active card uses are gone; text-export notes stay.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, language_code FROM imported_notes ORDER BY id"),
            (Rows{"n-fire|ja", "n-tree|ja", "n-tsv|ja"}));
  // The first cue with the intent's start and text gives its end; a cue that does not end after
  // its start leaves it unknown.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, cue_end_ms FROM immersion_card_intents ORDER BY uid"),
            (Rows{"i1|2000", "i2|<null>", "i3|<null>"}));
  // c1 was created from intent i1. Its source uses i1's session s1 to find episode e1, takes the
  // span 1000 to 2000, and takes i1's converted_at of tconv as its time.
  EXPECT_EQ(query_rows(*connection, "SELECT * FROM native_card_sources"), Rows{"c1|episode|e1|Ep 1|1000|2000|tconv"});
  // No temporary objects are left after the backfills.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM sqlite_temp_schema"), 0);
}

// Each case builds an on-disk file at an older version with data that a later script rejects. The
// test then checks that Database::open fails and that the snapshot is byte-for-byte what it was.
TEST(SchemaUpgrade, AStepThatFailsOnOldDataLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    int version;
    const char* fill;
  };
  const Case cases[] = {
      // An earlier release could leave a package note beside a text-export note of the same
      // content; script 31 makes content alone unique.
      {"notes colliding under the narrower uniqueness (script 31)", 30,
       "PRAGMA ignore_check_constraints=ON;"
       "INSERT INTO imported_notes(uid, source, expression, reading, meaning, created_at) VALUES "
       "('n1', 'anki_tsv', '猫', 'ねこ', 'cat', 't'), ('n2', 'anki_apkg', '猫', 'ねこ', 'cat', 't');"
       "PRAGMA ignore_check_constraints=OFF;"},
  };
  // Each case gets its own temporary directory, so one case's file never leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir.file("yarno.sqlite3");
    std::string before;
    {
      auto connection = testing::file_at_version(path, c.version);
      exec_ok(*connection, c.fill);
      // The snapshot is taken after the fill, on the same connection, before the braces close it.
      before = snapshot(*connection, {"schema_migrations", "review_attempts", "imported_notes", "wanikani_assignments"});
    }
    auto opened = Database::open(path);
    // The open must fail with AppError::Database, not with a version error.
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), AppError::Database);
    auto connection = testing::raw_connection(path);
    EXPECT_EQ(snapshot(*connection, {"schema_migrations", "review_attempts", "imported_notes", "wanikani_assignments"}),
              before);
  }
}

// A file of the older release line, whose migration 23 added the rich-help columns that are
// script 24 here, and which never had this line's script 23.
void make_premerge_v23_file(Connection& connection, const char* label, int rich_help_columns) {
  // Runs scripts 1 to 22, then adds the first rich_help_columns of the five columns in kColumns in
  // one transaction. 5 adds all of them, 4 leaves out reading_hint_segments, and 0 adds none.
  ASSERT_TRUE(run_migration_chain(connection, 1, 22).ok());
  static const char* kColumns[] = {"reading_groups", "meaning_mnemonic_segments", "reading_mnemonic_segments",
                                   "meaning_hint_segments", "reading_hint_segments"};
  std::string sql = "BEGIN;";
  for (int i = 0; i < rich_help_columns; ++i) {
    sql += std::string("ALTER TABLE wanikani_assignments ADD COLUMN ") + kColumns[i] +
           " TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(" + kColumns[i] + "));";
  }
  // A null label writes no row 23, giving a file whose user_version is 23 with no record for that
  // version.
  if (label) {
    // The fixed applied_at lets the repair test check that row 23 keeps its original time.
    sql += std::string("INSERT INTO schema_migrations VALUES (23, '2025-06-01T00:00:00.000Z', '") + label + "');";
  }
  // Dating the settings far in the past makes them count as untouched. user_version is set to 23
  // inside the same transaction as the columns and the row.
  sql += "UPDATE official_review_settings SET updated_at='2000-01-01T00:00:00.000Z';"
         "PRAGMA user_version=23; COMMIT;";
  exec_ok(connection, sql);
}

// Radicals drawn only as images used to be stored with their slug (their meaning) as their
// characters; the upgrade clears those, and only those.
TEST(SchemaUpgrade, ImageOnlyRadicalsLoseTheSlugTheyWereStoredWith) {
  // Assignments 1 and 2 are image-only radicals whose characters hold their slug. 3 is a radical
  // with a real character. 4 and 5 are vocabulary with Latin characters, which show that only
  // radicals are cleared.
  auto connection = old_file(42, R"sql(
INSERT INTO wanikani_assignments(uid, external_assignment_id, source, characters, meaning, reading, available_at,
  subject_type, subject_id)
VALUES ('official-1', 1, 'official', 'viking', '["Viking"]', '[]', '2026-03-01T09:00:00+00:00', 'radical', 8762),
       ('official-2', 2, 'official', 'hat-guy', '["Hat Guy"]', '[]', '2026-03-01T09:00:00+00:00', 'radical', 8763),
       ('official-3', 3, 'official', '一', '["Ground"]', '[]', '2026-03-01T09:00:00+00:00', 'radical', 1),
       ('official-4', 4, 'official', 'ＯＫ', '["OK"]', '["おーけー"]', '2026-03-01T09:00:00+00:00', 'vocabulary', 5),
       ('official-5', 5, 'official', 'ok', '["OK"]', '["おーけー"]', '2026-03-01T09:00:00+00:00', 'vocabulary', 6);
INSERT INTO wanikani_subject_catalog(subject_id, assignment_id, subject_type, characters, meanings_json, srs_stage,
  synced_at)
VALUES (8762, 1, 'radical', 'viking', '["Viking"]', 5, '2026-03-01T09:00:00+00:00'),
       (1, 3, 'radical', '一', '["Ground"]', 9, '2026-03-01T09:00:00+00:00'),
       (6, 5, 'vocabulary', 'ok', '["OK"]', 1, '2026-03-01T09:00:00+00:00');
)sql");
  upgrade(*connection);
  // Only official-1 and official-2 lose their characters, which become empty strings. The
  // vocabulary rows keep ＯＫ and ok.
  EXPECT_EQ(query_rows(*connection, "SELECT uid, characters FROM wanikani_assignments ORDER BY uid"),
            (Rows{"official-1|", "official-2|", "official-3|一", "official-4|ＯＫ", "official-5|ok"}));
  // The catalogue is cleared the same way: 8762 loses its slug, while radical 1 and vocabulary 6
  // keep their characters.
  EXPECT_EQ(query_rows(*connection, "SELECT subject_id, characters FROM wanikani_subject_catalog ORDER BY subject_id"),
            (Rows{"1|一", "6|ok", "8762|"}));
  // No character images are created while the slugs are cleared.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM wanikani_character_images"), 0);
}

TEST(SchemaUpgrade, OlderReleaseLineAtVersion23IsRepairedThenMigrated) {
  // Version 0 gives a fresh connection. make_premerge_v23_file then builds the older line's
  // version 23 with all five columns.
  auto connection = old_file(0, "");
  make_premerge_v23_file(*connection, "yarno-wanikani-rich-incorrect-help-v23", 5);
  upgrade(*connection);
  // Row 23 keeps the label it was stored with.
  EXPECT_EQ(query_text(*connection, "SELECT checksum FROM schema_migrations WHERE version=23"),
            "yarno-wanikani-rich-incorrect-help-v23");
  // Row 23 also keeps its original applied_at.
  EXPECT_EQ(query_text(*connection, "SELECT applied_at FROM schema_migrations WHERE version=23"),
            "2025-06-01T00:00:00.000Z");
  // Row 24 is recorded under the current line's script-24 label, because the columns that script
  // 24 adds already exist.
  EXPECT_EQ(query_text(*connection, "SELECT checksum FROM schema_migrations WHERE version=24"),
            "yarno-wanikani-rich-incorrect-help-v24");
  // There are as many migration rows as kSchemaVersion, so the repair adds no extra or duplicate
  // row.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM schema_migrations"), kSchemaVersion);
  // All five rich-help columns exist exactly once after the repair.
  EXPECT_EQ(query_int(*connection, "SELECT count(*) FROM pragma_table_info('wanikani_assignments') "
                                   "WHERE name LIKE '%segments' OR name='reading_groups'"),
            5);
  // The pronunciation default of this line's script 23 is carried over.
  EXPECT_EQ(query_int(*connection, "SELECT pronunciation_audio_enabled FROM official_review_settings"), 1);
}

// With the current line's own label, or with no row 23 at all, the file is treated as this line's
// version 23. No columns are pre-added, and script 24 runs as usual.
TEST(SchemaUpgrade, Version23WithTheCurrentLabelOrNoRowContinuesWithScript24) {
  for (const char* label : {"yarno-official-pronunciation-default-on-v23", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(label ? label : "no row 23");
    auto connection = old_file(0, "");
    make_premerge_v23_file(*connection, label, 0);
    upgrade(*connection);
    EXPECT_EQ(query_text(*connection, "SELECT checksum FROM schema_migrations WHERE version=24"),
              "yarno-wanikani-rich-incorrect-help-v24");
  }
}

// An older-line label with only four of the five columns cannot be repaired.
TEST(SchemaUpgrade, OlderReleaseLineWithoutAllRichHelpColumnsIsRefused) {
  auto connection = old_file(0, "");
  make_premerge_v23_file(*connection, "yarno-wanikani-rich-incorrect-help-v23", 4);
  Status status = bring_schema_up_to_date(*connection);
  ASSERT_FALSE(status.ok());
  // The refusal reports UnsupportedDatabaseVersion, and user_version is left at 23.
  EXPECT_EQ(status.error(), AppError::UnsupportedDatabaseVersion);
  EXPECT_EQ(*read_user_version(*connection), 23);
}

// The file is repaired to version 24 and then blocked at script 26 by a table that already exists.
// The test checks that the failure does not roll back the repair.
TEST(SchemaUpgrade, TheVersion23RepairStaysWhenTheLaterChainFails) {
  testing::TempDir dir;
  const auto path = dir.file("yarno.sqlite3");
  {
    auto connection = testing::raw_connection(path);
    make_premerge_v23_file(*connection, "yarno-wanikani-rich-incorrect-help-v23", 5);
    // Script 26 creates this table without IF NOT EXISTS.
    exec_ok(*connection, "CREATE TABLE native_card_media_attachments(x TEXT) STRICT;");
  }
  auto opened = Database::open(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), AppError::Database);
  auto connection = testing::raw_connection(path);
  // user_version stays at 24 after the failure, not 23 and not kSchemaVersion.
  EXPECT_EQ(*read_user_version(*connection), 24);
  // Rows 23 and 24 carry the older-line label and the current script-24 label. No later row
  // exists.
  EXPECT_EQ(query_rows(*connection, "SELECT version, checksum FROM schema_migrations WHERE version>=23 ORDER BY version"),
            (Rows{"23|yarno-wanikani-rich-incorrect-help-v23", "24|yarno-wanikani-rich-incorrect-help-v24"}));
}

}  // namespace
}  // namespace yarno::database
