/*
 * Provides a gtest fixture over an in-memory database, plus helpers that build its rows. srt_of
 * renders lines as SRT text, and paired_session creates an episode, writes that text as its first
 * pairing, and returns the session uid the episode record then carries. The add_* helpers insert
 * rows straight into the card, assignment, note and intent tables, with times counted back from
 * kNow. Each SQL helper goes through Database::with_connection: exec and run stop the test on
 * failure, while rows and count record the failure and carry on. SetUp must run first, because
 * every helper dereferences database_.
 */
#pragma once
// An in-memory library for the subtitle and word stores: episodes with paired SRT files, and
// shortcuts for the rows that decide a word's study state (native cards, WaniKani
// assignments, imported notes) and that protect old subtitle sessions.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/uuid.hpp"
#include "database/episodes.hpp"
#include "database/subtitle_sessions.hpp"
#include "database_test_support.hpp"

namespace yarno::database::testing {

using namespace std::chrono_literals;

// 2026-06-01T12:00:00+00:00, the "now" of these tests.
inline const UtcTime kNow = UtcTime{std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + 12h};

// Lets the add_* helpers bind UtcTime values to text columns in the same RFC 3339 form the stores
// compare against.
inline std::string rfc(UtcTime time) { return format_rfc3339(time); }

// An SRT text with one cue per line, two seconds apart, each one second long.
inline std::string srt_of(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Splits milliseconds into SRT's HH:MM:SS,mmm form; for example, 3'723'004 ms gives
    // 01:02:03,004.
    auto stamp = [](std::size_t ms) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%02zu:%02zu:%02zu,%03zu", ms / 3'600'000, ms / 60'000 % 60,
                    ms / 1000 % 60, ms % 1000);
      return std::string(buffer);
    };
    // Cue i runs from i*2000+1000 to i*2000+2000 ms, so the second line (i = 1) becomes
    // 00:00:03,000 --> 00:00:04,000. Cue numbers start at 1, a blank line closes each cue, and an
    // empty vector gives an empty string.
    out += std::to_string(i + 1) + "\n" + stamp(i * 2000 + 1000) + " --> " + stamp(i * 2000 + 2000) + "\n" +
           lines[i] + "\n\n";
  }
  return out;
}

class SubtitleStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = memory_database();
    // Stops the test here, so that no helper dereferences a null database.
    ASSERT_NE(database_, nullptr);
  }

  Database& db() { return *database_; }

  void exec(const std::string& sql) {
    // The lambda returns an empty Status whatever exec_ok does, so this assertion checks only the
    // Status that with_connection itself returns.
    ASSERT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      exec_ok(connection, sql);
      return {};
    }).ok());
  }
  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    // The arguments bind to ?1, ?2 and so on in order. A failed execute leaves the lambda through
    // YARNO_TRY, so the assertion message shows its detail next to the SQL.
    Status status = database_->with_connection([&](Connection& connection) -> Status {
      YARNO_TRY(connection.execute(sql, args...));
      return {};
    });
    ASSERT_TRUE(status.ok()) << status.error().detail() << "\n" << sql;
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    // Uses EXPECT rather than ASSERT, so a connection failure records an error and the caller
    // still gets an empty vector.
    EXPECT_TRUE(database_->with_connection([&](Connection& connection) -> Status {
      out = query_rows(connection, sql);
      return {};
    }).ok());
    return out;
  }
  std::int64_t count(const std::string& sql) {
    auto lines = rows(sql);
    // Returns -1 when the query yields no row, which keeps that case apart from a real count of
    // zero.
    return lines.empty() ? -1 : std::stoll(lines.front());
  }

  std::string new_episode(const std::string& title = "Frieren 01") {
    // The video path comes from the title, for example "/videos/Frieren 01.mkv", and the episode
    // is created a day before kNow. On failure the uid is an empty string.
    auto uid = create_episode(db(), title, "/videos/" + title + ".mkv", kNow - 24h);
    EXPECT_TRUE(uid.ok());
    return uid.ok() ? *uid : std::string();
  }
  std::string session_of(const std::string& episode_uid) {
    auto record = episode(db(), episode_uid);
    EXPECT_TRUE(record.ok() && record->session_uid.has_value());
    // Gives an empty string both when the lookup fails and when the episode has no session yet.
    return record.ok() ? record->session_uid.value_or("") : "";
  }
  // A new episode paired with an SRT of these lines; answers its session.
  std::string paired_session(const std::vector<std::string>& lines, std::string* episode_uid = nullptr) {
    std::string uid = new_episode();
    // The subtitles are stamped one hour before kNow. The session uid is read back from the
    // episode afterwards, so it is empty if the write attached none.
    Status status = write_episode_subtitles(db(), uid, "/subs/ep.srt", srt_of(lines), kNow - 1h,
                                            SubtitleWrite::FirstPairing);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().text());
    // The episode uid is an optional out-parameter, for tests that also need the episode itself.
    if (episode_uid) *episode_uid = uid;
    return session_of(uid);
  }

  void add_card(const std::string& prompt, const std::string& reading, const std::string& due_at,
                bool archived = false, const std::string& language = "ja") {
    // Cards are created two days before kNow. An archived card gets archived_at one hour before
    // kNow; otherwise nullopt binds NULL and the card stays active.
    run("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,archived_at,language_code) "
        "VALUES(?1,?2,?3,'meaning',?4,?5,?6,?7)",
        new_uid_v7(), prompt, reading, due_at, rfc(kNow - 48h),
        archived ? std::optional<std::string>(rfc(kNow - 1h)) : std::nullopt, language);
  }
  void add_assignment(const std::string& characters, const std::string& available_at,
                      std::optional<std::string> completed_at = std::nullopt, const std::string& source = "official") {
    // Leaving completed_at as nullopt binds NULL, which keeps the assignment open.
    run("INSERT INTO wanikani_assignments(uid,source,characters,meaning,reading,available_at,completed_locally_at) "
        "VALUES(?1,?2,?3,'meaning','reading',?4,?5)",
        new_uid_v7(), source, characters, available_at, completed_at);
  }
  void add_note(const std::string& expression, const std::string& language = "ja") {
    // The reading stays empty, the source is fixed, and the meaning is built from the expression,
    // for example "meaning of 猫".
    run("INSERT INTO imported_notes(uid,source,expression,reading,meaning,created_at,language_code) "
        "VALUES(?1,'anki_tsv',?2,'',?3,?4,?5)",
        new_uid_v7(), expression, "meaning of " + expression, rfc(kNow - 48h), language);
  }
  std::string add_intent(const std::string& session_uid, const std::string& expression, UtcTime created,
                         const std::string& status = "pending") {
    std::string uid = new_uid_v7();
    // The cue span of 1000–2000 ms is the first cue srt_of writes. The new uid is returned so the
    // test can refer to this intent row.
    run("INSERT INTO immersion_card_intents(uid,session_uid,cue_start_ms,cue_end_ms,expression,context,status,"
        "created_at) VALUES(?1,?2,1000,2000,?3,'context',?4,?5)",
        uid, session_uid, expression, status, rfc(created));
    return uid;
  }

  // SetUp replaces this database for each test; every helper above uses it.
  std::shared_ptr<Database> database_;
};

}  // namespace yarno::database::testing
