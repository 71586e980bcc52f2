#pragma once
// The one persistence handle: a single SQLite connection behind a poisonable mutex, shared by
// reference counting. Store operations live beside it as functions that take the handle,
// lock it once for their whole call and do their writes in one transaction.

#include <filesystem>
#include <memory>

#include "core/sync.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

class Database {
 public:
  // Opens or creates the file, configures the connection and brings the schema up to date.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path);
  // An in-memory database at the current schema (tests).
  static Result<std::shared_ptr<Database>> open_in_memory();

  using Guard = PoisonGuard<std::unique_ptr<Connection>>;
  // Takes the lock for one store call; a poisoned lock fails with "local operation busy".
  Result<Guard> lock() { return connection_.lock(); }

  // Runs `work(Connection&)` under the lock; `work` returns a Result.
  template <class Work>
  auto with_connection(Work&& work) -> decltype(work(std::declval<Connection&>())) {
    YARNO_TRY_ASSIGN(auto guard, lock());
    return work(**guard);
  }

  // Runs `work(Connection&)` under the lock inside one deferred transaction, committed when
  // the work succeeds and rolled back otherwise.
  template <class Work>
  auto in_transaction(Work&& work) -> decltype(work(std::declval<Connection&>())) {
    YARNO_TRY_ASSIGN(auto guard, lock());
    Connection& connection = **guard;
    YARNO_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
    auto result = work(connection);
    if (!result.ok()) return result;
    YARNO_TRY(transaction.commit());
    return result;
  }

  explicit Database(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

 private:
  Poisonable<std::unique_ptr<Connection>> connection_;
};

}  // namespace yarno::database
