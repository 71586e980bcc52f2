/*
 * Seeds a temporary SQLite database for tests by inserting rows directly, in the shape the app's
 * own writers leave them. Each builder opens its own database file in its own temporary folder.
 * exec runs raw SQL, while run binds values, and every insert helper goes through run. watched
 * first inserts an immersion segment, then finds or creates its series and episode rows through
 * two uid caches, and last links them with a context row, so repeated watches of one episode share
 * rows. sign_in and sign_out change the single current-account row, the one with id 1.
 */
#pragma once
// A real database file seeded row by row with SQL, as the stores, the sync and the WaniKani
// sync would leave it: study-time segments (with their anime context), activity events, own
// cards, WaniKani subjects and assignments. For the statistics, dashboard and catalogue tests.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "core/uuid.hpp"
#include "database_test_support.hpp"

namespace yarno::database::testing {

// The defaults describe a live Japanese segment recorded while signed out.
struct SegmentOptions {
  std::optional<std::string> account;  // sync_account_id; none while signed out
  std::string language = "ja";
  std::optional<std::string> deleted_at;
};

class StudyDataBuilder {
 public:
  // folder_ is declared before database_, so the folder exists before the file is opened in it,
  // and it is destroyed only after the database.
  StudyDataBuilder() : database_(Database::open(folder_.file("yarno.sqlite3")).value()) {}

  Database& database() { return *database_; }
  std::shared_ptr<Database> shared() { return database_; }

  // A failed ASSERT returns from this helper only. The calling test goes on, though gtest marks it
  // failed.
  void exec(const std::string& sql) {
    auto status = database_->with_connection([&](Connection& c) { return c.exec(sql); });
    ASSERT_TRUE(status.ok()) << status.error().detail() << "\n" << sql;
  }

  // Binds each value: texts from outside a test's control (titles with quotes) stay data.
  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    // The arguments are bound to ?1, ?2 and onward in the order given.
    auto status = database_->with_connection([&](Connection& c) -> Status {
      YARNO_TRY(c.execute(sql, args...));
      return {};
    });
    ASSERT_TRUE(status.ok()) << status.error().detail() << "\n" << sql;
  }

  void sign_in(const std::string& account) {
    // Only the row with id 1 is changed; the statistics tests then read under whichever account it
    // names.
    run("UPDATE current_study_time_account SET account_id=?1 WHERE id=1", account);
  }
  void sign_out() { exec("UPDATE current_study_time_account SET account_id=NULL WHERE id=1"); }

  std::string segment(const std::string& activity, const std::string& started, const std::string& last,
                      const SegmentOptions& options = {}) {
    // Each call makes a new time-ordered uid and returns it, so a test can find the segment again.
    std::string uid = new_uid_v7();
    run("INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,sync_account_id,language_code,"
        "deleted_at) VALUES(?1,?2,?3,?4,?5,?6,?7)",
        uid, activity, started, last, options.account, options.language, options.deleted_at);
    return uid;
  }

  // An immersion segment with the anime context of the episode it was watched for; the series
  // and episode rows are made once per title and number.
  std::string watched(const std::string& series, int season, const std::string& number,
                      const std::string& episode_title, const std::string& started, const std::string& last,
                      const std::string& kind = "regular", const SegmentOptions& options = {}) {
    // The segment goes in first so the context row can name its uid. The context's created_at is
    // the segment's start.
    const std::string segment_uid = segment("immersion", started, last, options);
    const std::string series_uid = series_row(series);
    // The kind is part of the episode key, so a special with a regular episode's number gets its
    // own episode row.
    const std::string episode_uid = episode_row(series_uid, season, number, kind);
    run("INSERT INTO study_time_segment_anime_context(segment_uid,anime_series_uid,anime_episode_uid,"
        "provider_link_uid,series_title,episode_title,season_number,episode_number,episode_kind,created_at) "
        "VALUES(?1,?2,?3,NULL,?4,?5,?6,?7,?8,?9)",
        segment_uid, series_uid, episode_uid, series, episode_title, season, number, kind, started);
    return segment_uid;
  }

  void event(const std::string& type, const std::string& occurred_at, const std::string& properties,
             const std::string& language = "ja") {
    // Every event gets a fresh uid and no scheduling owner or subject.
    run("INSERT INTO activity_events(uid,event_type,scheduling_owner,subject_uid,occurred_at,properties_json,"
        "language_code) VALUES(?1,?2,NULL,NULL,?3,?4,?5)",
        new_uid_v7(), type, occurred_at, properties, language);
  }

  // An own card in the default deck.
  std::string card(const std::string& prompt, const std::string& due_at, const std::string& phase = "new",
                   std::optional<std::string> archived_at = std::nullopt) {
    std::string uid = new_uid_v7();
    // Every card has the same created_at and an empty reading. Only the prompt, due date, phase
    // and archiving vary.
    run("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,learning_phase,archived_at,deck_uid) "
        "VALUES(?1,?2,'','meaning',?3,'2026-01-01T00:00:00+00:00',?4,?5,'00000000-0000-4000-8000-000000000001')",
        uid, prompt, due_at, phase, archived_at);
    return uid;
  }

  void subject(int id, const std::string& type, const std::string& characters, int stage,
               const std::string& synced_at = "2026-03-01T09:00:00+00:00", const std::string& readings = "[]",
               const std::string& meanings = "[\"meaning\"]") {
    // The assignment id is derived as id + 100,000, so subject 7 gets 100007, and available_at
    // stays NULL.
    run("INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,meanings_json,"
        "srs_stage,available_at,synced_at,readings_json) VALUES(?1,?2,?3,?4,?5,?6,NULL,?7,?8)",
        id, id + 100'000, type, characters, meanings, stage, synced_at, readings);
  }

  // An assignment; `external_id` matches a subject's assignment id (subject id + 100,000).
  void assignment(int external_id, const std::string& available_at,
                  std::optional<std::string> completed_locally_at = std::nullopt,
                  const std::string& source = "official", std::optional<int> level = std::nullopt,
                  const std::string& parts_of_speech = "[]") {
    // source defaults to "official", and the characters, meaning and reading are fixed.
    run("INSERT INTO wanikani_assignments(uid,external_assignment_id,source,characters,meaning,reading,available_at,"
        "completed_locally_at,level,parts_of_speech) VALUES(?1,?2,?3,'字','meaning','じ',?4,?5,?6,?7)",
        new_uid_v7(), external_id, source, available_at, completed_locally_at, level, parts_of_speech);
  }

 private:
  // Returns the cached uid for a title seen before, so each title has one series row per builder.
  std::string series_row(const std::string& title) {
    auto found = series_.find(title);
    if (found != series_.end()) return found->second;
    std::string uid = new_uid_v7();
    run("INSERT INTO anime_series(uid,display_title,language_code,created_at,updated_at) "
        "VALUES(?1,?2,'ja','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')",
        uid, title);
    // Stores the uid and returns the stored copy in one step.
    return series_[title] = uid;
  }
  std::string episode_row(const std::string& series_uid, int season, const std::string& number,
                          const std::string& kind) {
    // The series uid is part of the key, so two series can share a season and number without
    // clashing.
    auto key = std::make_tuple(series_uid, season, number, kind);
    auto found = episodes_.find(key);
    if (found != episodes_.end()) return found->second;
    std::string uid = new_uid_v7();
    run("INSERT INTO anime_episodes(uid,series_uid,season_number,episode_number,episode_kind,language_code,"
        "created_at,updated_at) VALUES(?1,?2,?3,?4,?5,'ja','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')",
        uid, series_uid, season, number, kind);
    return episodes_[key] = uid;
  }

  TempDir folder_;
  std::shared_ptr<Database> database_;
  // Maps each title to its series uid; filled by series_row.
  std::map<std::string, std::string> series_;
  // Maps (series uid, season, number, kind) to an episode uid; filled by episode_row.
  std::map<std::tuple<std::string, int, std::string, std::string>, std::string> episodes_;
};

}  // namespace yarno::database::testing
