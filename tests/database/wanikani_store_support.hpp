#pragma once
// WaniKani syncs built from the real resource fixtures (a kanji with typed readings, a
// vocabulary word with audio and a context, an image-only radical, a kana-only word), and a
// database file at the current schema in a private folder, for the sync and review stores.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "database/wanikani_sync.hpp"
#include "database_test_support.hpp"
#include "integrations/wanikani/fixtures.hpp"
#include "integrations/wanikani/provider/gateway.hpp"

namespace yarno::database::testing {

namespace wk = integrations::wanikani::provider;

// 2026-03-01T10:00:00+00:00 plus `seconds`.
inline UtcTime sync_time(std::int64_t seconds = 0) {
  return UtcTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 1) + std::chrono::hours(10) +
                 std::chrono::seconds(seconds));
}

inline wk::ParsedSubject fixture_subject(const std::string& name) {
  auto subject = wk::parse_subject(wk::testing::fixture(name), [](std::string_view) {});
  EXPECT_TRUE(subject.ok()) << name;
  return subject.ok() ? *subject : wk::ParsedSubject{};
}

inline wk::ParsedAssignment assignment_for(const wk::ParsedSubject& subject, std::uint64_t assignment_id,
                                           std::uint8_t stage, std::optional<std::string> available_at) {
  wk::ParsedAssignment assignment;
  assignment.id = assignment_id;
  assignment.subject_id = subject.id;
  assignment.subject_type = subject.subject_type;
  assignment.srs_stage = stage;
  assignment.available_at = std::move(available_at);
  return assignment;
}

// A due item of the fixture subject `name` ("kanji.json", ...).
inline wk::OfficialItem due_item(const std::string& name, std::uint64_t assignment_id,
                                 const std::string& available_at = "2026-03-01T09:00:00+00:00") {
  wk::ParsedSubject subject = fixture_subject(name);
  wk::SubjectsById subjects{{subject.id, subject}};
  auto items = wk::build_due_items({assignment_for(subject, assignment_id, 4, available_at)}, subjects);
  EXPECT_TRUE(items.ok()) << name;
  return items.ok() ? items->front() : wk::OfficialItem{};
}

// A catalogue item of the fixture subject `name` at `stage`.
inline wk::WaniKaniCatalogItem catalog_item(const std::string& name, std::uint64_t assignment_id, std::uint8_t stage) {
  wk::ParsedSubject subject = fixture_subject(name);
  wk::SubjectsById subjects{{subject.id, subject}};
  auto assignment = assignment_for(subject, assignment_id, stage, "2026-03-02T10:00:00+00:00");
  assignment.unlocked_at = "2025-12-01T09:00:00+00:00";
  assignment.started_at = "2025-12-01T09:05:00.5+00:00";
  auto items = wk::build_catalog_items({assignment}, subjects);
  EXPECT_TRUE(items.ok()) << name;
  return items.ok() ? items->front() : wk::WaniKaniCatalogItem{};
}

// A vocabulary catalogue item with the given word, readings, meanings and stage.
inline wk::WaniKaniCatalogItem vocabulary(std::uint64_t subject_id, std::string characters,
                                          std::vector<std::string> readings, std::vector<std::string> meanings,
                                          std::uint8_t stage, std::string type = "vocabulary") {
  wk::WaniKaniCatalogItem item;
  item.assignment_id = subject_id + 100'000;
  item.subject_id = subject_id;
  item.subject_type = std::move(type);
  item.characters = std::move(characters);
  item.readings = std::move(readings);
  item.meanings = std::move(meanings);
  item.srs_stage = stage;
  return item;
}

// A database file at the current schema, opened as the app opens it.
class WaniKaniStoreTest : public ::testing::Test {
 public:
  void SetUp() override { fresh_database(); }
  // Opens a new file in the folder (each case of a table gets its own).
  void fresh_database() {
    auto opened = Database::open(dir_.file("yarno-" + std::to_string(files_++) + ".sqlite3"));
    ASSERT_TRUE(opened.ok());
    database_ = *opened;
  }
  Database& db() { return *database_; }

  void exec(const std::string& sql) {
    auto status = database_->with_connection([&](Connection& c) { return c.exec(sql); });
    ASSERT_TRUE(status.ok()) << status.error().detail() << "\n" << sql;
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    (void)database_->with_connection([&](Connection& c) -> Status {
      out = query_rows(c, sql);
      return {};
    });
    return out;
  }
  std::string text(const std::string& sql) {
    std::string out;
    (void)database_->with_connection([&](Connection& c) -> Status {
      out = query_text(c, sql);
      return {};
    });
    return out;
  }
  std::int64_t count(const std::string& sql) {
    std::int64_t value = -1;
    (void)database_->with_connection([&](Connection& c) -> Status {
      value = query_int(c, sql);
      return {};
    });
    return value;
  }

  Result<SyncReceipt> sync(const wk::OfficialSync& value, UtcTime now = sync_time()) {
    return sync_wanikani(db(), value, now);
  }
  void sync_ok(const wk::OfficialSync& value, UtcTime now = sync_time()) {
    auto receipt = sync(value, now);
    ASSERT_TRUE(receipt.ok()) << receipt.error().text() << " " << receipt.error().detail();
  }

  // An outbox row as the review side writes it.
  void add_post(const std::string& uid, std::int64_t assignment_id, const std::string& created_at,
                const std::string& status) {
    exec("INSERT INTO official_review_outbox(uid,assignment_id,incorrect_meaning,incorrect_reading,created_at,status)"
         " VALUES('" + uid + "'," + std::to_string(assignment_id) + ",0,0,'" + created_at + "','" + status + "')");
  }

  // Every row of every table the sync may touch, for before-and-after comparisons.
  std::vector<std::string> dump() {
    std::vector<std::string> all;
    for (const char* table :
         {"wanikani_assignments", "wanikani_study_materials", "wanikani_subject_catalog", "provider_sync_state",
          "official_review_outbox", "activity_events", "native_cards", "native_wanikani_mastery",
          "native_wanikani_mastery_observations"}) {
      for (auto& row : rows(std::string("SELECT * FROM ") + table)) all.push_back(std::string(table) + ":" + row);
    }
    return all;
  }

  TempDir dir_;
  int files_ = 0;
  std::shared_ptr<Database> database_;
};

}  // namespace yarno::database::testing
