/*
 * Sets up a library, the fake AniList server and a progress-sync handle for the watcher tests.
 * SetUp runs the base setup first, so the database exists before the handle takes it. It then
 * registers the viewer under kWatcherToken and fills the handle with fresh shared flags, a
 * schedule, a connection generation and a lock. The handle's executor is io_, so any pass the
 * watcher starts waits there until a test runs io_. The helpers read rows back as strings for
 * direct comparison.
 */
#pragma once
// A library with one AniList-matched series of three episodes, the fake AniList with a signed-in
// viewer, and a progress-sync handle whose passes run on a test runtime.

#include <asio/io_context.hpp>

#include "app/anilist_progress/playback_watcher.hpp"
#include "support/fake_anilist_server.hpp"
#include "support/memory_credential_vault.hpp"
#include "../../database/watching_support.hpp"

namespace yarno::app::anilist_progress::testing {

// The vault hands this value to the client and the server registers the same one, so viewer
// requests from a pass match the added viewer.
inline const std::string kWatcherToken =
    "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxNTU0MiIsImp0aSI6IndhdGNoZXIifQ.c2ln";

class PlaybackWatcherTest : public database::testing::WatchingTest {
 protected:
  void SetUp() override {
    WatchingTest::SetUp();
    server_.add_viewer(kWatcherToken, {5123456, "Mizuki"});
    handle_.database = database_;
    handle_.anilist_credentials = std::make_shared<yarno::testing::MemoryCredentialVault>(kWatcherToken);
    handle_.anilist = std::make_shared<integrations::anilist::AniListClient>(server_.client());
    handle_.anilist_sync_running = std::make_shared<std::atomic<bool>>(false);
    handle_.anilist_sync_rerun = std::make_shared<std::atomic<bool>>(false);
    handle_.anilist_sync_schedule = std::make_shared<Poisonable<std::optional<UtcTime>>>();
    // Starts even at 0; the watcher tests store an odd value to put the handle in a disconnect.
    handle_.anilist_connection_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    handle_.anilist_sync_lock = std::make_shared<AsyncMutex>();
    // The no-op deleter keeps the shared_ptr from deleting the process-wide SystemClock instance
    // it does not own.
    handle_.clock = std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
    handle_.executor = io_.get_executor();
    // runtime_sleeper comes from the base fixture, so delayed passes sleep the way that fixture
    // provides.
    handle_.sleep = runtime_sleeper();
  }

  std::vector<std::string> attempts() {
    // Each attempt reads as "duration|covered|reason", with '-' for a missing duration and 'open'
    // for an attempt that has no ended reason yet.
    return rows("SELECT coalesce(duration_ms,'-') || '|' || covered_ms || '|' || coalesce(ended_reason,'open') "
                "FROM anime_playback_attempts ORDER BY started_at");
  }
  std::vector<std::string> completions() {
    return rows("SELECT completion_reason FROM anime_episode_completions ORDER BY completed_at");
  }
  std::vector<std::string> outbox() {
    return rows("SELECT status FROM anime_provider_progress_outbox ORDER BY created_at");
  }

  yarno::testing::FakeAniListServer server_;
  asio::io_context io_;
  AnimeProgressSyncHandle handle_;
};

}  // namespace yarno::app::anilist_progress::testing
