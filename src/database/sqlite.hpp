#pragma once
// A thin RAII layer over one SQLite connection: prepared statements with typed binds and
// columns, every failure turned into the "local database error" value.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace yarno::database {

class Connection;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds are 1-based, as in SQLite.
  Status bind(int index, std::nullptr_t);
  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind_blob(int index, std::string_view bytes);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }
  // Binds each argument in order, starting at 1.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status;
    ((status.ok() ? (void)(status = bind(++index, args)) : (void)0), ...);
    return status;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps once and requires a row: a query that finds none fails with the database error for
  // "no rows" (single-row reads never substitute a default).
  Status step_row();
  // Steps to the end, for statements that return no rows.
  Status run();
  Status reset();

  int column_count() const;
  bool column_is_null(int index) const;
  // Column getters are 0-based; a column of another storage class fails, as stored data
  // that breaks the schema is a database error, not something to coerce.
  Result<std::int64_t> column_int(int index) const;
  Result<std::optional<std::int64_t>> column_optional_int(int index) const;
  Result<double> column_double(int index) const;
  Result<std::string> column_text(int index) const;
  Result<std::optional<std::string>> column_optional_text(int index) const;
  Result<std::string> column_blob(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Status check(int code) const;
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

class Connection {
 public:
  // Opens or creates the file (read-write, URI names allowed, 5 s busy timeout).
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& path);
  static Result<std::unique_ptr<Connection>> open_in_memory();
  // Opens an existing file read-only (for files the user picked, such as Anki collections).
  static Result<std::unique_ptr<Connection>> open_read_only(const std::filesystem::path& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements without results.
  Status exec(std::string_view sql);
  // Prepares, binds and runs a statement without results; returns the changed row count.
  template <class... Args>
  Result<int> execute(std::string_view sql, const Args&... args) {
    YARNO_TRY_ASSIGN(Statement stmt, prepare(sql));
    YARNO_TRY(stmt.bind_all(args...));
    YARNO_TRY(stmt.run());
    return changes();
  }

  int changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* raw() const { return db_; }
  AppError last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// A deferred transaction that rolls back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);
  static Result<Transaction> begin_immediate(Connection& connection);
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

}  // namespace yarno::database
