// The PostgreSQL engine: a small pool of libpqxx connections, one transaction per call at
// READ COMMITTED. The store serialises the writers of one account by updating the account's
// row first, so no two syncs of one account interleave; a conflict PostgreSQL reports
// (serialisation failure, deadlock, a key inserted meanwhile) makes the whole call run again.

#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>

#include "account_service/sql_backend.hpp"

namespace yarno::account_service {

namespace {

// open() runs each statement on its own by splitting this text at every semicolon, so no statement
// here may hold a semicolon of its own. Every CREATE uses IF NOT EXISTS, so a later start over an
// existing database changes nothing.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id BIGSERIAL PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  confirmed_at TEXT,
  confirm_code_hash TEXT UNIQUE,
  confirm_expires_at TEXT,
  handoff_hash TEXT UNIQUE,
  handoff_expires_at TEXT,
  change_cursor BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id, created_at);
CREATE TABLE IF NOT EXISTS segments (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  language_code TEXT NOT NULL,
  activity TEXT NOT NULL,
  started_at TEXT NOT NULL,
  last_active_at TEXT NOT NULL,
  deleted_at TEXT,
  revision BIGINT NOT NULL,
  cursor BIGINT NOT NULL,
  PRIMARY KEY (account_id, uid)
);
CREATE UNIQUE INDEX IF NOT EXISTS segments_feed ON segments(account_id, cursor);
CREATE TABLE IF NOT EXISTS applied_operations (
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  operation_id TEXT NOT NULL,
  segment_uid TEXT NOT NULL,
  applied_at TEXT NOT NULL,
  PRIMARY KEY (account_id, operation_id)
);
CREATE INDEX IF NOT EXISTS applied_operations_by_age ON applied_operations(account_id, applied_at);
)sql";

// Total runs of one call, the first included: a conflict on the third run is returned to the
// caller.
constexpr int kAttempts = 3;

// "?1" becomes "$1": the store writes SQLite's numbered parameters.
std::string postgres_sql(std::string_view sql) {
  // Every '?' directly followed by a digit is rewritten, so "a = ?1 AND b = ?12" becomes "a = $1
  // AND b = $12"; the digits stay as they are.
  std::string out(sql);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '?' && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '$';
  }
  return out;
}

AppError database_error(const std::exception& e) { return AppError::database(0, e.what()); }

class PostgresTransaction final : public SqlTransaction {
 public:
  explicit PostgresTransaction(pqxx::work& work) : work_(work) {}

  // A column comes back as int64 when PostgreSQL reports an integer type, as nullptr when null,
  // and as text otherwise, so a column of any other type, boolean or numeric included, arrives as
  // its text form.
  Result<std::vector<SqlRow>> query(std::string_view sql, std::initializer_list<SqlValue> params) override {
    pqxx::result result = run(sql, params);
    std::vector<SqlRow> rows;
    rows.reserve(result.size());
    for (const auto& r : result) {
      SqlRow row;
      for (const auto& field : r) {
        if (field.is_null()) {
          row.emplace_back(nullptr);
        } else if (is_integer(field.type())) {
          row.emplace_back(field.as<std::int64_t>());
        } else {
          row.emplace_back(field.as<std::string>());
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  Result<std::int64_t> execute(std::string_view sql, std::initializer_list<SqlValue> params) override {
    return static_cast<std::int64_t>(run(sql, params).affected_rows());
  }

 private:
  // Type oids of int8, int2 and int4.
  static bool is_integer(pqxx::oid type) { return type == 20 || type == 21 || type == 23; }

  // Every parameter is sent as text and a null as an empty optional, so PostgreSQL reads NULL for
  // it and converts the rest to the column's type; 42 is sent as "42".
  pqxx::result run(std::string_view sql, std::initializer_list<SqlValue> params) {
    std::vector<std::optional<std::string>> texts;
    texts.reserve(params.size());
    for (const SqlValue& value : params) {
      if (std::holds_alternative<std::nullptr_t>(value)) {
        texts.emplace_back();
      } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        texts.emplace_back(std::to_string(*number));
      } else {
        texts.emplace_back(std::get<std::string>(value));
      }
    }
    return work_.exec_params(postgres_sql(sql), pqxx::prepare::make_dynamic_params(texts));
  }

  pqxx::work& work_;
};

class PostgresBackend final : public SqlBackend {
 public:
  PostgresBackend(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)), size_(size) {}

  // The whole schema runs inside one transaction, so a failure part way leaves no tables behind,
  // and the per-transaction advisory lock is held until commit.
  Status open() {
    return transact([](SqlTransaction& tx) -> Status {
      // One creator at a time when several instances start together.
      YARNO_TRY(tx.query("SELECT pg_advisory_xact_lock(7202611)", {}));
      for (std::string_view rest = kSchema; !rest.empty();) {
        std::size_t end = rest.find(';');
        std::string_view statement = rest.substr(0, end);
        // The text after the last semicolon is only a newline; blank pieces like it are skipped
        // rather than sent as empty statements.
        if (statement.find_first_not_of(" \n") != std::string_view::npos) YARNO_TRY(tx.execute(statement, {}));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      }
      return {};
    });
  }

  // Each attempt leases a connection, runs `work` in a fresh transaction and commits only when
  // `work` returns ok. A failed status or an exception leaves the transaction uncommitted, and
  // libpqxx aborts it when it goes out of scope. Only the three conflict kinds caught below are
  // retried, each time with a newly leased connection.
  Status transact(const std::function<Status(SqlTransaction&)>& work) override {
    for (int attempt = 1;; ++attempt) {
      auto lease = acquire();
      if (!lease.ok()) return fail(std::move(lease).error());
      std::unique_ptr<pqxx::connection> connection = std::move(lease).value();
      Status status;
      bool retry = false;
      try {
        pqxx::work transaction(*connection);
        PostgresTransaction tx(transaction);
        status = work(tx);
        if (status.ok()) transaction.commit();
      } catch (const pqxx::serialization_failure& e) {
        retry = true;
        status = database_error(e);
      } catch (const pqxx::deadlock_detected& e) {
        retry = true;
        status = database_error(e);
      } catch (const pqxx::unique_violation& e) {
        retry = true;
        status = database_error(e);
      } catch (const pqxx::broken_connection& e) {
        // Dropping the connection makes release() free its place, so a later acquire() opens a new
        // connection instead of reusing a broken one.
        connection.reset();
        status = database_error(e);
      } catch (const std::exception& e) {
        status = database_error(e);
      }
      // The connection is released before any retry, so a caller waiting in acquire() can take it
      // between attempts.
      release(std::move(connection));
      if (status.ok() || !retry || attempt == kAttempts) return status;
    }
  }

 private:
  Result<std::unique_ptr<pqxx::connection>> acquire() {
    {
      std::unique_lock lock(mutex_);
      // Waits until a connection is idle or fewer than size_ exist; with size_ 2 and two
      // connections in use, a third caller sleeps until release() notifies.
      idle_changed_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
      if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
      }
      // The place is counted under the lock before connecting outside it, so callers that connect
      // at the same time never open more than size_.
      ++open_;
    }
    try {
      return std::make_unique<pqxx::connection>(conninfo_);
    } catch (const std::exception& e) {
      // Gives back the place counted above and wakes a waiter, which may then try to connect
      // itself.
      release(nullptr);
      // The message may quote the connection string; only the kind of failure is kept.
      return AppError::database(0, "PostgreSQL connection failed");
    }
  }

  // A null connection frees its place in the pool.
  void release(std::unique_ptr<pqxx::connection> connection) {
    std::lock_guard lock(mutex_);
    // A connection that closed while in use is not pooled; its place is freed instead.
    if (connection && connection->is_open()) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
    idle_changed_.notify_one();
  }

  const std::string conninfo_;
  const std::size_t size_;
  std::mutex mutex_;  // guards idle_ and open_
  std::condition_variable idle_changed_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
  std::size_t open_ = 0;  // connections made and not yet closed, idle or in use
};

}  // namespace

Result<std::unique_ptr<SqlBackend>> open_postgres_backend(const std::string& conninfo, std::size_t connections) {
  // A size of zero is raised to one; with zero places acquire() would wait forever, since no
  // connection could ever be opened or released.
  auto backend = std::make_unique<PostgresBackend>(conninfo, std::max<std::size_t>(connections, 1));
  YARNO_TRY(backend->open());
  return std::unique_ptr<SqlBackend>(std::move(backend));
}

}  // namespace yarno::account_service
