#pragma once
// The two storage engines of the account service behind one small interface: a transaction
// that runs parameterised SQL and answers rows of nulls, integers and texts. The store
// (account_store.hpp) writes its SQL once, with numbered parameters ?1, ?2, ...; each engine
// creates its own schema when it opens.
//
// SQLite (WAL, synchronous=FULL) is the embedded default; PostgreSQL (libpqxx) serves
// deployments with several service instances. Values are always bound, never spliced.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace yarno::account_service {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlRow = std::vector<SqlValue>;

class SqlTransaction {
 public:
  virtual ~SqlTransaction() = default;
  virtual Result<std::vector<SqlRow>> query(std::string_view sql, std::initializer_list<SqlValue> params) = 0;
  // Runs a statement without rows; answers the changed row count.
  virtual Result<std::int64_t> execute(std::string_view sql, std::initializer_list<SqlValue> params) = 0;
};

class SqlBackend {
 public:
  virtual ~SqlBackend() = default;
  // Runs `work` in one transaction: committed when it succeeds, rolled back otherwise. A
  // commit that returns has reached the engine's durable log. Blocking; thread-safe.
  virtual Status transact(const std::function<Status(SqlTransaction&)>& work) = 0;
};

// Opens or creates the SQLite store (its folder must exist). One connection behind a lock.
Result<std::unique_ptr<SqlBackend>> open_sqlite_backend(const std::filesystem::path& path);
// An in-memory SQLite store, for tests and benchmarks.
Result<std::unique_ptr<SqlBackend>> open_sqlite_memory_backend();
// Connects to PostgreSQL with a libpq connection string (never logged: it may hold a
// password) and creates the schema; keeps up to `connections` connections.
Result<std::unique_ptr<SqlBackend>> open_postgres_backend(const std::string& conninfo, std::size_t connections);

// Readers of one column of a row; a value of another kind is a database error.
Result<std::int64_t> column_int(const SqlRow& row, std::size_t index);
Result<std::string> column_text(const SqlRow& row, std::size_t index);
Result<std::optional<std::string>> column_optional_text(const SqlRow& row, std::size_t index);

}  // namespace yarno::account_service
