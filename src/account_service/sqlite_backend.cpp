// The SQLite engine: one connection behind a mutex (the database lock), WAL journal and
// synchronous=FULL so that an acknowledged sync survives a killed process or a power cut.

#include <mutex>
#include <unordered_map>

#include "account_service/sql_backend.hpp"
#include "database/sqlite.hpp"

namespace yarno::account_service {

namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  confirmed_at TEXT,
  confirm_code_hash TEXT UNIQUE,
  confirm_expires_at TEXT,
  handoff_hash TEXT UNIQUE,
  handoff_expires_at TEXT,
  change_cursor INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id, created_at);
CREATE TABLE IF NOT EXISTS segments (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  language_code TEXT NOT NULL,
  activity TEXT NOT NULL,
  started_at TEXT NOT NULL,
  last_active_at TEXT NOT NULL,
  deleted_at TEXT,
  revision INTEGER NOT NULL,
  cursor INTEGER NOT NULL,
  PRIMARY KEY (account_id, uid)
) STRICT;
CREATE UNIQUE INDEX IF NOT EXISTS segments_feed ON segments(account_id, cursor);
CREATE TABLE IF NOT EXISTS applied_operations (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  operation_id TEXT NOT NULL,
  segment_uid TEXT NOT NULL,
  applied_at TEXT NOT NULL,
  PRIMARY KEY (account_id, operation_id)
) STRICT;
CREATE INDEX IF NOT EXISTS applied_operations_by_age ON applied_operations(account_id, applied_at);
)sql";

// Prepared statements by SQL text: the store's statements are a fixed set, and preparing one
// costs more than running it.
using StatementCache = std::unordered_map<std::string, database::Statement>;

// Lives only inside SqliteBackend::transact, under its lock, and borrows that backend's connection
// and statement cache.
class SqliteTransaction final : public SqlTransaction {
 public:
  SqliteTransaction(database::Connection& connection, StatementCache& cache) : connection_(connection), cache_(cache) {}

  Result<std::vector<SqlRow>> query(std::string_view sql, std::initializer_list<SqlValue> params) override {
    YARNO_TRY_ASSIGN(database::Statement * found, prepare(sql, params));
    database::Statement& statement = *found;
    std::vector<SqlRow> rows;
    for (;;) {
      YARNO_TRY_ASSIGN(bool has_row, statement.step());
      if (!has_row) break;
      SqlRow row;
      for (int c = 0; c < statement.column_count(); ++c) {
        if (statement.column_is_null(c)) {
          row.emplace_back(nullptr);
        } else if (auto number = statement.column_int(c); number.ok()) {
          row.emplace_back(*number);
        } else {
          YARNO_TRY_ASSIGN(std::string text, statement.column_text(c));
          row.emplace_back(std::move(text));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  Result<std::int64_t> execute(std::string_view sql, std::initializer_list<SqlValue> params) override {
    YARNO_TRY_ASSIGN(database::Statement * statement, prepare(sql, params));
    YARNO_TRY(statement->run());
    // changes() reports the statement just run. No other statement can run in between, because the
    // backend's mutex serialises all work on the connection.
    return static_cast<std::int64_t>(connection_.changes());
  }

 private:
  // The cached statement for `sql`, reset and bound; valid until the next call.
  Result<database::Statement*> prepare(std::string_view sql, std::initializer_list<SqlValue> params) {
    // Keyed by the exact SQL text, so each distinct statement is prepared once per backend and
    // reused afterwards.
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
      YARNO_TRY_ASSIGN(database::Statement statement, connection_.prepare(sql));
      it = cache_.emplace(std::string(sql), std::move(statement)).first;
    }
    database::Statement& statement = it->second;
    // The reset makes a statement left mid-step by an earlier query start from the top before new
    // values are bound.
    YARNO_TRY(statement.reset());
    int index = 0;
    for (const SqlValue& value : params) {
      // Incremented before binding, so the first parameter binds to ?1.
      ++index;
      // Dispatches on the value's alternative to the bind overload for null, integer or text.
      YARNO_TRY(std::visit([&](const auto& v) { return statement.bind(index, v); }, value));
    }
    return &statement;
  }

  database::Connection& connection_;
  StatementCache& cache_;
};

class SqliteBackend final : public SqlBackend {
 public:
  explicit SqliteBackend(std::unique_ptr<database::Connection> connection) : connection_(std::move(connection)) {}

  Status open() {
    YARNO_TRY(connection_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
    return connection_->exec(kSchema);
  }

  Status transact(const std::function<Status(SqlTransaction&)>& work) override {
    // Held for the whole transaction, work included, so each backend runs one transaction at a
    // time.
    std::lock_guard lock(mutex_);
    // Immediate: the write lock is taken at the start, so a transaction never fails half-way
    // on another process's lock.
    YARNO_TRY_ASSIGN(auto transaction, database::Transaction::begin_immediate(*connection_));
    SqliteTransaction tx(*connection_, cache_);
    YARNO_TRY(work(tx));
    // commit is reached only after work succeeded; an earlier failure returns before it.
    return transaction.commit();
  }

 private:
  std::mutex mutex_;  // the database lock: guards connection_ and cache_
  std::unique_ptr<database::Connection> connection_;
  StatementCache cache_;  // declared after connection_: its statements are finalised first
};

}  // namespace

Result<std::unique_ptr<SqlBackend>> open_sqlite_backend(const std::filesystem::path& path) {
  YARNO_TRY_ASSIGN(auto connection, database::Connection::open(path));
  auto backend = std::make_unique<SqliteBackend>(std::move(connection));
  YARNO_TRY(backend->open());
  return std::unique_ptr<SqlBackend>(std::move(backend));
}

// Same steps as the file backend, on an in-memory connection.
Result<std::unique_ptr<SqlBackend>> open_sqlite_memory_backend() {
  YARNO_TRY_ASSIGN(auto connection, database::Connection::open_in_memory());
  auto backend = std::make_unique<SqliteBackend>(std::move(connection));
  YARNO_TRY(backend->open());
  return std::unique_ptr<SqlBackend>(std::move(backend));
}

}  // namespace yarno::account_service
