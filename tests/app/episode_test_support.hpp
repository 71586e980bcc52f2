/*
 * Wires EpisodeServices to an in-memory database, a fresh AsyncMutex as the sync lock, and the
 * fixture's scripted chooser and manual clock, then registers the episode commands on a dispatcher
 * bound to the test's io context. Tests create files and folders under dir_, queue panel answers
 * with answer, and seed or inspect tables directly through with_connection helpers that sidestep
 * the commands. The progress-sync hook never syncs; it only leaves traces for assertions.
 * call_together queues several commands before any of them runs, so their interleaving on the
 * single io context can be exercised.
 */
#pragma once
// The episode commands over an in-memory library, a scripted open panel, a manual clock and a
// folder of real-looking release files on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/episode_commands.hpp"
#include "command_test_support.hpp"
#include "core/uuid.hpp"
#include "database/database_test_support.hpp"
#include "database/episodes.hpp"

namespace yarno::app::testing {

using database::testing::TempDir;

class EpisodeCommandsTest : public DispatcherTest {
 protected:
  EpisodeCommandsTest() {
    services_.database = database::testing::memory_database();
    services_.anilist_sync_lock = std::make_shared<AsyncMutex>();
    services_.file_chooser = chooser_;
    services_.clock = clock_;
    // Stands in for the real sync. It counts starts and samples whether the sync lock was held at
    // that instant, so tests can check both.
    services_.start_anilist_progress_sync = [this] {
      ++passes_started_;
      lock_held_when_pass_started_ = services_.anilist_sync_lock->locked();
    };
    // Commands run only when io_ runs. Every services_ field is set before add_episode_commands
    // receives services_.
    dispatcher_.emplace(io_.get_executor());
    add_episode_commands(*dispatcher_, services_);
  }

  database::Database& db() { return *services_.database; }

  // A small file standing in for a video (or any other file) at `folder/name`.
  std::filesystem::path file(const std::string& name, const std::filesystem::path& folder = {},
                             const std::string& bytes = "\x1a\x45\xdf\xa3 matroska") {
    // An empty folder means dir_, so most files land directly in the temporary folder.
    std::filesystem::path where = (folder.empty() ? dir_.path() : folder) / name;
    // Creating the parents lets a name such as "Show/01.mkv" build its subfolder.
    std::filesystem::create_directories(where.parent_path());
    std::ofstream(where, std::ios::binary) << bytes;
    return where;
  }

  std::filesystem::path folder(const std::string& name) {
    auto where = dir_.path() / name;
    std::filesystem::create_directories(where);
    return where;
  }

  Json resolved(const std::shared_ptr<RecordingResponder>& r) {
    EXPECT_TRUE(r->resolved.has_value()) << r->rejected.value_or("");
    // A default Json is returned after a failed expectation so the test can go on and report
    // further mismatches.
    return r->resolved.value_or(Json());
  }
  std::string rejected(const std::shared_ptr<RecordingResponder>& r) {
    EXPECT_TRUE(r->rejected.has_value()) << (r->resolved ? json::write(*r->resolved) : "");
    return r->rejected.value_or("");
  }

  // The next panel answers `path` (nothing = cancel).
  void answer(const std::optional<std::filesystem::path>& path) {
    // Answers are consumed in queue order, one per panel the commands open.
    chooser_->push(path ? std::optional<std::string>(path->native()) : std::nullopt);
  }

  // Stores `count` episodes directly, as earlier additions would have.
  void store_episodes(int count) {
    // ASSERT_TRUE in a void helper returns only from this helper on failure, not from the test.
    // Every stored row shares one path and the current clock time.
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(database::create_episode(db(), "Stored " + std::to_string(i), "/videos/stored.mkv", clock_->now()).ok());
  }

  std::int64_t episode_count() {
    // Stays at -1 if the connection fails, so a failed read cannot pass for zero episodes.
    std::int64_t count = -1;
    EXPECT_TRUE(db().with_connection([&](database::Connection& connection) -> Status {
      count = database::testing::query_int(connection, "SELECT count(*) FROM immersion_episodes");
      return {};
    }).ok());
    return count;
  }

  void exec(const std::string& sql) {
    ASSERT_TRUE(db().with_connection([&](database::Connection& connection) -> Status {
      database::testing::exec_ok(connection, sql);
      return {};
    }).ok());
  }

  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(db().with_connection([&](database::Connection& connection) -> Status {
      out = database::testing::query_rows(connection, sql);
      return {};
    }).ok());
    return out;
  }

  // Dispatches every invocation before running the runtime until all are answered.
  std::vector<std::shared_ptr<RecordingResponder>> call_together(const std::vector<std::pair<std::string, Json>>& calls) {
    // One responder per call, all dispatched as "main" before io_ runs, so none of the commands
    // has started when the next is queued.
    std::vector<std::shared_ptr<RecordingResponder>> responders;
    for (const auto& [name, args] : calls) {
      responders.push_back(std::make_shared<RecordingResponder>());
      EXPECT_TRUE(dispatcher_->dispatch({name, "main", args, responders.back()}));
    }
    // restart is needed because io_ stops once it runs out of work after earlier calls.
    io_.restart();
    auto answered = [&] {
      for (const auto& r : responders)
        if (r->answers == 0) return false;
      return true;
    };
    // Runs one handler at a time and stops as soon as every responder has answered once.
    // run_one_for returns 0 when nothing runs within 30 seconds, which ends the wait.
    while (!answered() && io_.run_one_for(std::chrono::seconds(30)) > 0) {
    }
    EXPECT_TRUE(answered());
    return responders;
  }

  TempDir dir_;
  std::shared_ptr<ScriptedFileChooser> chooser_ = std::make_shared<ScriptedFileChooser>();
  // A fixed starting instant makes stored timestamps reproducible.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(UtcTime(std::chrono::seconds(1'780'000'000)));
  EpisodeServices services_;
  int passes_started_ = 0;
  bool lock_held_when_pass_started_ = false;
};

// Keys of a JSON object in their written order.
inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  // items() yields keys in the object's written order, which the key-order tests rely on.
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

}  // namespace yarno::app::testing
