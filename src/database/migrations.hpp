#pragma once
// The schema migration scripts compiled into the program (generated from migrations/*.sql)
// and the runner that brings a file from its version up to the current one.

#include <span>
#include <string_view>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace yarno::database {

// The schema version this program writes and reads.
inline constexpr int kSchemaVersion = 43;

struct MigrationScript {
  int version;
  std::string_view label;  // the text each script records in schema_migrations.checksum
  std::string_view sql;    // one batch of statements
};

// Every script in version order, numbered 1..kSchemaVersion without gaps.
std::span<const MigrationScript> migration_scripts();

// Runs scripts first..last (inclusive) in order, each as one batch, inside one deferred
// transaction: either all of them are committed or the file keeps its version and contents.
// The scripts record their own history rows and user version.
Status run_migration_chain(Connection& connection, int first, int last = kSchemaVersion);

// Runs scripts first..last in the caller's transaction (or in autocommit when it has none).
Status run_migration_scripts(Connection& connection, int first, int last);

// Reads SQLite's user version (the schema version of the file).
Result<int> read_user_version(Connection& connection);

}  // namespace yarno::database
