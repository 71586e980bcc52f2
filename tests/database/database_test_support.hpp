/*
 * Gives database tests their fixtures and read-back tools. TempDir owns a uniquely named folder
 * under the system temp path and deletes it and its contents when destroyed. memory_database and
 * raw_connection open fresh handles, and file_at_version builds on raw_connection by running the
 * migration scripts up to a chosen version, so upgrade tests can start from an older schema. The
 * exec_ok and query_* helpers report failures through gtest with the SQL attached and return
 * placeholder values instead of throwing, so a broken query shows up as a failed expectation.
 */
#pragma once
// Helpers for database tests: a private temporary folder, files built at an older schema
// version by running our own scripts, and small query shortcuts.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "database/database.hpp"
#include "database/migrations.hpp"

namespace yarno::database::testing {

class TempDir {
 public:
  // The name joins a random_device draw with a process-wide atomic counter, so two folders in one
  // process differ even if the draw repeats.
  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("yarno-db-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload of remove_all is used so a failed cleanup cannot throw out of the
  // destructor.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted because every copy would remove the same folder when destroyed.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The FSRS parameters every new file is seeded with, byte for byte.
inline constexpr std::string_view kSeededFsrsParameters =
    R"({"requestRetention":0.9,"maximumInterval":36500,"weights":[0.212,1.2931,2.3065,8.2956,6.4133,0.8334,3.0194,0.001,1.8722,0.1666,0.796,1.4835,0.0614,0.2629,1.6483,0.6014,1.8729,0.5425,0.0912,0.0658,0.1542],"enableFuzz":false,"enableShortTerm":true,"learningStepsMinutes":[1,10],"relearningStepsMinutes":[10]})";

// A new in-memory database at the current schema.
inline std::shared_ptr<Database> memory_database() {
  // On failure the expectation records the error detail and nullptr is returned, so callers must
  // check the pointer before using it.
  auto opened = Database::open_in_memory();
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().detail());
  return opened.ok() ? std::move(opened).value() : nullptr;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bare connection with foreign keys on, as the handle configures it.
inline std::unique_ptr<Connection> raw_connection(const std::filesystem::path& path) {
  auto connection = Connection::open(path);
  EXPECT_TRUE(connection.ok());
  // foreign_keys is a per-connection SQLite setting, so it has to be issued on each new connection
  // before reference checks and cascades apply.
  EXPECT_TRUE((*connection)->exec("PRAGMA foreign_keys=ON;").ok());
  return std::move(connection).value();
}

// A file at schema version `version`, made by running scripts 1..version.
inline std::unique_ptr<Connection> file_at_version(const std::filesystem::path& path, int version) {
  auto connection = raw_connection(path);
  // Version 0 leaves a file with no schema at all; version 3 runs scripts 1, 2 and 3 in order
  // through run_migration_chain(connection, 1, 3).
  if (version > 0) {
    Status status = run_migration_chain(*connection, 1, version);
    EXPECT_TRUE(status.ok()) << status.error().detail();
  }
  return connection;
}

inline void exec_ok(Connection& connection, const std::string& sql) {
  Status status = connection.exec(sql);
  // In gtest an ASSERT inside a void helper returns only from the helper, so the calling test
  // keeps running after a failed exec unless it checks for a fatal failure.
  ASSERT_TRUE(status.ok()) << status.error().detail() << "\n" << sql;
}

inline std::int64_t query_int(Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << (statement.ok() ? "" : statement.error().detail()) << "\n" << sql;
  // Only column 0 of the first row is read; -1 stands for a failed prepare, no row or a
  // non-integer value, so it cannot be told apart from a stored -1.
  if (!statement.ok() || !statement->step_row().ok()) return -1;
  auto value = statement->column_int(0);
  return value.ok() ? *value : -1;
}

inline std::string query_text(Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << (statement.ok() ? "" : statement.error().detail()) << "\n" << sql;
  if (!statement.ok() || !statement->step_row().ok()) return "<no row>";
  // NULL is checked before column_text so it reads as "<null>" rather than depending on how
  // column_text treats NULL.
  if (statement->column_is_null(0)) return "<null>";
  auto value = statement->column_text(0);
  return value.ok() ? *value : "<not text>";
}

// Rows of a query as lines of "|"-joined column texts, for compact comparisons.
inline std::vector<std::string> query_rows(Connection& connection, const std::string& sql) {
  std::vector<std::string> rows;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << (statement.ok() ? "" : statement.error().detail()) << "\n" << sql;
  if (!statement.ok()) return rows;
  for (;;) {
    auto row = statement->step();
    EXPECT_TRUE(row.ok());
    // An error fails the expectation and also ends the loop, so the rows read so far are still
    // returned.
    if (!row.ok() || !*row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) line += "|";
      if (statement->column_is_null(i)) {
        line += "<null>";
      } else {
        // All three readings are fetched, then the first accepted one wins in the order integer,
        // blob bytes, double; the episode word tests rely on this to see stored integers such as
        // 1000 as digits and text columns as their text.
        auto integer = statement->column_int(i);
        auto text = statement->column_blob(i);
        auto number = statement->column_double(i);
        if (integer.ok()) {
          line += std::to_string(*integer);
        } else if (text.ok()) {
          line += *text;
        } else {
          line += number.ok() ? std::to_string(*number) : "?";
        }
      }
    }
    // A row of integer 1000, NULL and text ja becomes "1000|<null>|ja".
    rows.push_back(line);
  }
  return rows;
}

}  // namespace yarno::database::testing
