/*
 * Applies the compiled migration scripts whose versions lie in a range, either in the caller's
 * transaction or in one of its own, and reads SQLite's user version.
 */
#include "database/migrations.hpp"

namespace yarno::database {

Status run_migration_scripts(Connection& connection, int first, int last) {
  for (const MigrationScript& script : migration_scripts()) {
    if (script.version < first || script.version > last) continue;
    YARNO_TRY(connection.exec(script.sql));
  }
  return {};
}

Status run_migration_chain(Connection& connection, int first, int last) {
  YARNO_TRY_ASSIGN(auto transaction, Transaction::begin(connection));
  YARNO_TRY(run_migration_scripts(connection, first, last));
  // Reached only when every script succeeded; any earlier failure returns before this commit.
  return transaction.commit();
}

Result<int> read_user_version(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement statement, connection.prepare("PRAGMA user_version"));
  YARNO_TRY(statement.step_row());
  YARNO_TRY_ASSIGN(std::int64_t version, statement.column_int(0));
  return static_cast<int>(version);
}

}  // namespace yarno::database
