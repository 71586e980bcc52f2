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
  // Opens or creates the file, configures the connection (foreign keys, write-ahead log,
  // 5 s busy timeout), brings the schema to the current version in one transaction and runs
  // the open-time fix-ups. A file of a newer schema is refused with "unsupported database
  // version" and left untouched.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path);
  // True when this open made the schema from nothing: the file was missing or empty. A new
  // file knows no card media yet, so start-up must not treat the files it finds as orphans.
  bool created_on_open() const { return created_on_open_; }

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

  explicit Database(std::unique_ptr<Connection> connection, bool created_on_open = false)
      : connection_(std::move(connection)), created_on_open_(created_on_open) {}

 private:
  Poisonable<std::unique_ptr<Connection>> connection_;
  bool created_on_open_;
};

// The schema steps of opening on a configured connection: the version decision, the
// migration chain and the fix-ups. The caller holds the connection alone.
Status bring_schema_up_to_date(Connection& connection);

// Files of the older release line that numbered their rich-help migration 23 already have
// its columns: record it as version 24 and carry over the pronunciation default of script 23,
// in one transaction of its own.
Status migrate_premerge_rich_help_v23(Connection& connection);

// Removes every subtitle card reservation left from an earlier run (autocommit; the caller
// holds the lock).
Status prune_stale_subtitle_card_reservations(Connection& connection);

}  // namespace yarno::database
