/*
 * Finds or starts one PostgreSQL cluster per process and creates a fresh database for each call.
 * socket_folder reads the server's socket folder from the first line of a state file. That file is
 * either a shared one named in YARNO_TEST_POSTGRES_STATE or one written by postgres_cluster.sh
 * when started here. fresh_postgres_database creates a uniquely named database through psql and
 * returns a connection string for it.
 */
#include "support/postgres_cluster.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "core/uuid.hpp"
#include "support/test_data.hpp"

namespace yarno::testing {

namespace {

// Finds the script as a sibling of the data folder: tests/data leads to
// tests/support/postgres_cluster.sh.
std::filesystem::path script() {
  std::filesystem::path data = test_data_dir();
  // A path with a trailing slash has an empty filename, and its parent_path would be tests/data
  // itself; stripping it first lets the next parent_path reach tests.
  if (!data.has_filename()) data = data.parent_path();  // "tests/data/"
  return data.parent_path() / "support" / "postgres_cluster.sh";
}

// A cluster this process started, stopped when the process ends.
struct OwnCluster {
  std::filesystem::path script;  // kept here: other statics may be gone when this one goes
  std::filesystem::path state;
  // Runs during static destruction and stops the cluster this process started; its exit status is
  // ignored.
  ~OwnCluster() {
    std::string command = "bash '" + script.string() + "' stop '" + state.string() + "'";
    (void)std::system(command.c_str());
  }
};

std::optional<std::string> socket_folder() {
  static std::once_flag once;
  static std::optional<std::string> folder;
  static std::unique_ptr<OwnCluster> own;
  // call_once makes concurrent first callers start at most one cluster. If the start fails, folder
  // stays empty and later calls get nothing without another try.
  std::call_once(once, [] {
    std::filesystem::path state;
    if (const char* shared = std::getenv("YARNO_TEST_POSTGRES_STATE"); shared != nullptr && *shared) {
      state = shared;
    } else {
      state = std::filesystem::temp_directory_path() / ("yarno-pg-state-" + new_uid_v4());
      std::string command = "bash '" + script().string() + "' start '" + state.string() + "'";
      if (std::system(command.c_str()) != 0) return;
      // own is set only after a successful start, so a cluster that never started is never
      // stopped.
      own = std::make_unique<OwnCluster>();
      own->script = script();
      own->state = state;
    }
    std::ifstream in(state);
    std::string line;
    // A missing, unreadable or empty first line leaves folder unset, and callers see no cluster.
    if (std::getline(in, line) && !line.empty()) folder = line;
  });
  return folder;
}

}  // namespace

std::optional<std::string> fresh_postgres_database() {
  auto folder = socket_folder();
  if (!folder) {
    std::cerr << "no PostgreSQL test cluster (see tests/support/postgres_cluster.sh)\n";
    return std::nullopt;
  }
  const std::string base = "host=" + *folder + " user=yarno";
  std::string name = "t_" + new_uid_v4();
  // Hyphens of the UUID become underscores so the name is a plain SQL identifier, usable without
  // quotes.
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  // psql keeps libpq out of the test binary's compile flags; the name is made here, not input.
  const std::string command = "psql -q -h '" + *folder + "' -U yarno -d postgres -c 'CREATE DATABASE " + name + "'";
  // A non-zero exit from psql (no server, no role, clashing name) gives nothing.
  if (std::system(command.c_str()) != 0) {
    std::cerr << "PostgreSQL test database could not be created\n";
    return std::nullopt;
  }
  return base + " dbname=" + name;
}

}  // namespace yarno::testing
