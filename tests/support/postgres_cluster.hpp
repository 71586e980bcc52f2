#pragma once
// A PostgreSQL server for the tests of the account service's PostgreSQL store. Under ctest
// the cluster is started once for all such tests (tests/CMakeLists.txt names the state file
// in YARNO_TEST_POSTGRES_STATE); a test binary run by hand starts its own with
// postgres_cluster.sh and stops it when the process ends.

#include <optional>
#include <string>

namespace yarno::testing {

// A libpq connection string for a new, empty database of its own; nothing (with the reason
// on standard error) when no server could be started.
std::optional<std::string> fresh_postgres_database();

}  // namespace yarno::testing
