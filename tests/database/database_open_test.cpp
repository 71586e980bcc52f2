// Opening the database: a fresh file reaches the current schema, reopening runs no script but
// the fix-ups, newer files are refused untouched, and a failing script rolls the chain back.

#include "support/test_data.hpp"
#include <cstdlib>
#include <regex>
#include <thread>

#include "database/settings.hpp"
#include "database_test_support.hpp"

namespace yarno::database {
namespace {

using testing::TempDir;

using testing::kSeededFsrsParameters;

// The schema as text: the history labels, then every table, index and trigger with its
// statement, whitespace collapsed, in a stable order.
std::string normalized_schema(Connection& connection) {
  std::string out;
  // query_rows joins the columns with '|', so each line reads, for example, "migration
  // 1|yarno-clean-v1".
  for (const std::string& row : testing::query_rows(connection, "SELECT version, checksum FROM schema_migrations ORDER BY version")) {
    out += "migration " + row + "\n";
  }
  const std::regex spaces("\\s+");
  // Entries with a NULL sql, such as automatic indexes, are left out. Ordering by tbl_name, then
  // type descending (trigger, table, index), then name keeps the text stable.
  for (const std::string& row : testing::query_rows(
           connection,
           "SELECT type || ' ' || name || ' on ' || tbl_name, sql FROM sqlite_schema "
           "WHERE sql IS NOT NULL ORDER BY tbl_name, type DESC, name")) {
    // Runs of whitespace, newlines included, collapse to one space, so only layout changes in a
    // script are ignored.
    out += std::regex_replace(row, spaces, " ") + "\n";
  }
  return out;
}

// A new file must end at kSchemaVersion in WAL mode, with foreign keys on and a 5000 ms busy
// timeout.
TEST(DatabaseOpen, FreshFileReachesTheCurrentSchemaWithItsSeeds) {
  TempDir dir;
  auto opened = Database::open(dir.file("yarno.sqlite3"));
  ASSERT_TRUE(opened.ok()) << opened.error().detail();
  Database& database = **opened;
  ASSERT_TRUE(database.with_connection([&](Connection& connection) -> Status {
    EXPECT_EQ(*read_user_version(connection), kSchemaVersion);
    EXPECT_EQ(testing::query_text(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(testing::query_int(connection, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(testing::query_int(connection, "PRAGMA busy_timeout"), 5000);

    // One history row per script, labelled as the script names itself, in order.
    auto labels = testing::query_rows(connection, "SELECT version || ' ' || checksum FROM schema_migrations ORDER BY version");
    EXPECT_EQ(labels.size(), static_cast<std::size_t>(kSchemaVersion));
    for (std::size_t i = 0; i < labels.size() && i < migration_scripts().size(); ++i) {
      const MigrationScript& script = migration_scripts()[i];
      EXPECT_EQ(labels[i], std::to_string(script.version) + " " + std::string(script.label));
    }
    // The first and last labels are pinned, which ties the last script's version to 43.
    EXPECT_EQ(labels.front(), "1 yarno-clean-v1");
    EXPECT_EQ(labels.back(), "43 yarno-wanikani-radical-images-v43");

    // Nothing demo, dropped, renamed-away or temporary is left behind.
    EXPECT_EQ(testing::query_int(connection, "SELECT count(*) FROM wanikani_assignments"), 0);
    // The GLOB catches any versioned table left over from a rebuild.
    EXPECT_EQ(testing::query_int(connection,
                                 "SELECT count(*) FROM sqlite_schema WHERE name IN "
                                 "('extension_observations','wanikani_kanji_catalog') OR name GLOB '*_v[0-9]*'"),
              0);
    EXPECT_EQ(testing::query_int(connection, "SELECT count(*) FROM sqlite_temp_schema"), 0);

    // Seeded rows.
    EXPECT_EQ(testing::query_text(connection, "SELECT parameters_json FROM fsrs_settings WHERE id=1"),
              kSeededFsrsParameters);
    EXPECT_EQ(testing::query_rows(connection, "SELECT code, name FROM study_languages"),
              std::vector<std::string>{"ja|Japanese"});
    EXPECT_EQ(testing::query_rows(connection,
                                  "SELECT uid, name, is_default, archived_at, language_code FROM native_decks"),
              std::vector<std::string>{"00000000-0000-4000-8000-000000000001|Default|1|<null>|ja"});
    EXPECT_EQ(testing::query_rows(connection, "SELECT id, account_id FROM current_study_time_account"),
              std::vector<std::string>{"1|<null>"});
    // Each settings table must hold exactly its row with id 1, and must refuse a second row with
    // id 2.
    for (const char* table : {"reading_font_settings", "appearance_settings", "fsrs_settings",
                              "official_review_settings", "subtitle_overlay_settings", "ai_explanation_settings",
                              "anilist_progress_sync_settings"}) {
      EXPECT_EQ(testing::query_int(connection, std::string("SELECT count(*) FROM ") + table + " WHERE id=1"), 1)
          << table;
      EXPECT_EQ(testing::query_int(connection, std::string("SELECT count(*) FROM ") + table), 1) << table;
      // Seeds carry the migration's own time form: three fraction digits and Z.
      EXPECT_TRUE(std::regex_match(
          testing::query_text(connection, std::string("SELECT updated_at FROM ") + table),
          std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
          << table;
      Status second_row = connection.exec(std::string("INSERT INTO ") + table + "(id) VALUES (2)");
      EXPECT_FALSE(second_row.ok()) << table;
    }
    EXPECT_EQ(testing::query_rows(connection,
                                  "SELECT batch_size, ordering, pronunciation_audio_enabled FROM official_review_settings"),
              std::vector<std::string>{"20|available|1"});
    return {};
  }).ok());
}

// The schema text of a freshly migrated in-memory database must equal the stored golden file.
// Setting the variable writes the file first, so that run compares the schema with itself.
TEST(DatabaseOpen, FreshSchemaMatchesTheReviewedGoldenText) {
  auto opened = Database::open_in_memory();
  ASSERT_TRUE(opened.ok());
  std::string schema;
  ASSERT_TRUE((*opened)->with_connection([&](Connection& connection) -> Status {
    schema = normalized_schema(connection);
    return {};
  }).ok());
  const std::filesystem::path golden = ::yarno::testing::test_data_dir() / "database" / "schema_v43.golden";
  if (std::getenv("YARNO_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << schema;
  }
  EXPECT_EQ(schema, testing::read_bytes(golden)) << "set YARNO_UPDATE_GOLDEN=1 to rewrite " << golden;
}

// The first open records the history and adds one pending and one submitted outbox entry plus a
// card reservation. The reopen must keep the history untouched, mark only the pending entry
// ambiguous with its error text, and clear every reservation.
TEST(DatabaseOpen, ReopeningRunsNoScriptButRunsTheFixups) {
  TempDir dir;
  const auto path = dir.file("yarno.sqlite3");
  std::vector<std::string> history;
  {
    auto opened = Database::open(path);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE((*opened)->with_connection([&](Connection& connection) -> Status {
      history = testing::query_rows(connection, "SELECT * FROM schema_migrations ORDER BY version");
      testing::exec_ok(connection,
                       "INSERT INTO official_review_outbox(uid, assignment_id, incorrect_meaning, incorrect_reading, "
                       "created_at, status) VALUES ('o1', 7, 0, 1, '2026-01-01T00:00:00+00:00', 'pending'), "
                       "('o2', 8, 0, 0, '2026-01-01T00:00:00+00:00', 'submitted');"
                       "INSERT INTO subtitle_sessions(uid, title, started_at) VALUES ('s1', 't', 'x');"
                       "INSERT INTO immersion_episodes(uid, display_title, media_path, created_at, updated_at) "
                       "VALUES ('e1', 'Ep', '/v.mkv', 'x', 'x');"
                       "INSERT INTO subtitle_card_reservations(uid, episode_uid, session_uid, cue_start_ms, "
                       "cue_end_ms, cue_text, expression, reading, meaning, include_audio, created_at) "
                       "VALUES ('r1', 'e1', 's1', 0, 10, 'c', 'e', 'r', 'm', 1, 'x');");
      return {};
    }).ok());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a re-run script would show a later time
  auto reopened = Database::open(path);
  ASSERT_TRUE(reopened.ok()) << reopened.error().detail();
  ASSERT_TRUE((*reopened)->with_connection([&](Connection& connection) -> Status {
    EXPECT_EQ(testing::query_rows(connection, "SELECT * FROM schema_migrations ORDER BY version"), history);
    EXPECT_EQ(testing::query_rows(connection, "SELECT uid, status, last_error FROM official_review_outbox ORDER BY uid"),
              (std::vector<std::string>{"o1|ambiguous|interrupted before confirmation", "o2|submitted|<null>"}));
    EXPECT_EQ(testing::query_int(connection, "SELECT count(*) FROM subtitle_card_reservations"), 0);
    return {};
  }).ok());
}

// Both journal modes are tried. The inner scope closes the connection before the file's bytes are
// taken, and the file must be identical after the refused open.
TEST(DatabaseOpen, NewerFilesAreRefusedAndLeftByteForByte) {
  struct Case {
    const char* name;
    bool write_ahead_log;
  };
  for (const Case& c : {Case{"write-ahead log", true}, Case{"rollback journal", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("yarno.sqlite3");
    {
      auto connection = testing::file_at_version(path, kSchemaVersion);
      if (c.write_ahead_log) testing::exec_ok(*connection, "PRAGMA journal_mode=WAL;");
      testing::exec_ok(*connection, "PRAGMA user_version=" + std::to_string(kSchemaVersion + 1) + ";");
    }
    const std::string before = testing::read_bytes(path);
    auto opened = Database::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), AppError::UnsupportedDatabaseVersion);
    EXPECT_EQ(testing::read_bytes(path), before);
  }
}

// After the failed open, a raw connection must still find version 20, the same schema text and the
// card row written before.
TEST(DatabaseOpen, AFailingScriptRollsTheWholeChainBack) {
  TempDir dir;
  const auto path = dir.file("yarno.sqlite3");
  std::string schema_before;
  {
    auto connection = testing::file_at_version(path, 20);
    // Script 30 creates this index without IF NOT EXISTS, so the chain fails there, after
    // scripts 21 to 29 have already run inside it.
    testing::exec_ok(*connection, "CREATE INDEX native_cards_active_due_idx ON native_cards(due_at);");
    testing::exec_ok(*connection, "INSERT INTO native_cards(uid, prompt, reading, answer, due_at, created_at) "
                                  "VALUES ('c1', '猫', 'ねこ', 'cat', 'x', 'x');");
    schema_before = normalized_schema(*connection);
  }
  auto opened = Database::open(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), AppError::Database);

  // Opens the file without running migrations, so it sees exactly what the failed chain left.
  auto connection = testing::raw_connection(path);
  EXPECT_EQ(*read_user_version(*connection), 20);
  EXPECT_EQ(normalized_schema(*connection), schema_before);
  EXPECT_EQ(testing::query_rows(*connection, "SELECT uid, prompt FROM native_cards"),
            std::vector<std::string>{"c1|猫"});
}

// An exception thrown inside with_connection poisons the lock. Every later lock, transaction,
// settings read and settings save then answers Busy instead of running.
TEST(DatabaseOpen, APoisonedLockAnswersBusyToEveryOperation) {
  auto opened = Database::open_in_memory();
  ASSERT_TRUE(opened.ok());
  Database& database = **opened;
  EXPECT_THROW((void)database.with_connection([](Connection&) -> Status { throw std::runtime_error("abort"); }),
               std::runtime_error);

  const UtcTime now{};
  EXPECT_EQ(database.lock().error(), AppError::Busy);
  EXPECT_EQ(database.in_transaction([](Connection&) -> Status { return {}; }).error(), AppError::Busy);
  EXPECT_EQ(reading_font(database).error(), AppError::Busy);
  EXPECT_EQ(save_reading_font(database, ReadingFont::Gothic, now).error(), AppError::Busy);
  EXPECT_EQ(appearance_preference(database).error(), AppError::Busy);
  EXPECT_EQ(ai_explanation_language(database).error(), AppError::Busy);
  EXPECT_EQ(anilist_progress_sync_mode(database).error(), AppError::Busy);
  EXPECT_EQ(official_review_settings(database).error(), AppError::Busy);
  EXPECT_EQ(save_official_review_settings(database, {}, now).error(), AppError::Busy);
  EXPECT_EQ(subtitle_overlay_style(database).error(), AppError::Busy);
  EXPECT_EQ(fsrs_parameters_json(database).error(), AppError::Busy);
  EXPECT_EQ(save_fsrs_parameters_json(database, "{}", now).error(), AppError::Busy);
  EXPECT_EQ(std::string(AppError(AppError::Busy).text()), "local operation busy");
}

// Scripts must be numbered 1, 2, 3 and so on. Each script's SQL must end with setting user_version
// to its own number, its label must end in -v and that number, and its SQL must contain the label
// in quotes.
TEST(DatabaseOpen, EveryScriptIsNumberedInOrderAndSetsItsOwnVersion) {
  auto scripts = migration_scripts();
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kSchemaVersion));
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const MigrationScript& script = scripts[i];
    EXPECT_EQ(script.version, static_cast<int>(i) + 1);
    const std::string suffix = "PRAGMA user_version=" + std::to_string(script.version) + ";";
    std::string sql(script.sql);
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.back()))) sql.pop_back();
    EXPECT_TRUE(sql.ends_with(suffix)) << script.label;
    EXPECT_TRUE(script.label.ends_with("-v" + std::to_string(script.version))) << script.label;
    EXPECT_NE(sql.find("'" + std::string(script.label) + "'"), std::string::npos) << script.label;
  }
}

}  // namespace
}  // namespace yarno::database
