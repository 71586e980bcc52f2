// The AniList progress outbox reads every pass makes: the due-row query and the next-retry
// lookup over 10,000 and 100,000 rows (a third sent, the rest waiting with retry times spread
// over the next six hours, a few hundred due). Target: under 1 ms each at 10,000 rows.
// Then one whole pass over eight rows against the fake AniList on 127.0.0.1, per row, beside
// the fake's own answer time for one request.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "core/clock.hpp"
#include "core/uuid.hpp"
#include "database/anime_catalogue.hpp"
#include "database/database.hpp"
#include "database/playback_history.hpp"
#include "database/progress_outbox.hpp"
#include "database/settings.hpp"
#include "app/anilist_progress/engine.hpp"
#include "support/fake_anilist_server.hpp"
#include "support/memory_credential_vault.hpp"

namespace {

using namespace yarno;

// A fixed instant, so every seeded created, updated and retry time, and every due check, is the
// same on each run.
const UtcTime kNow = UtcTime(std::chrono::seconds(1'780'000'000));

// One real linked episode gives the link and episode the rows point at; the rows themselves
// are written straight into the table.
std::shared_ptr<database::Database> outbox_of(std::int64_t rows) {
  // A fresh in-memory database per call, so each row count gets its own table.
  auto database = database::Database::open_in_memory().value();
  database::AnimeImportInput input;
  input.display_title = "Sousou no Frieren";
  input.provider_key = "anilist";
  input.provider_media_id = "154587";
  input.confidence = 0.96;
  input.snapshot_json = R"({"title":{"primary":"Sousou no Frieren"},"format":"TV","episodes":28,"coverImageUrl":null})";
  input.episodes.push_back({"Sousou no Frieren - 01", "/videos/frieren-01.mkv", 1, "1", "regular"});
  // Importing one linked episode and marking it watched leaves one outbox row. The bulk insert
  // copies that row's link and episode uids, and it inserts nothing if no such row exists.
  auto receipt = database::import_anime_draft(*database, input, kNow).value();
  (void)database::mark_anime_episode_watched_inner(*database, receipt.first_episode_uid, "anilist", kNow,
                                                   [] { return true; });
  (void)database->with_connection([&](database::Connection& connection) -> Status {
    // Foreign keys are off only for the bulk insert, so the generated completion uids, which name
    // no real completion, are accepted.
    YARNO_TRY(connection.exec("PRAGMA foreign_keys=OFF"));
    // Row i (1 to rows) gets status failed, pending or submitted by i % 3. It is created i seconds
    // before kNow and, unless submitted, gets a retry at kNow plus (i * 37) % 21600 - 60 seconds.
    // So i = 1 is due 23 seconds ago, and i = 2 waits 14 more seconds.
    YARNO_TRY(connection.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < ?1) "
        "INSERT INTO anime_provider_progress_outbox(uid,provider_key,provider_link_uid,completion_uid,anime_episode_uid,"
        "intent_type,season_number,episode_number,episode_kind,status,created_at,updated_at,attempt_count,"
        "next_attempt_at,last_error) "
        "SELECT printf('%08x-0000-7000-8000-%012x', i, i), 'anilist', o.provider_link_uid, printf('c%09d', i), "
        "o.anime_episode_uid, 'episode_completed', 1, CAST(1 + i % 28 AS TEXT), 'regular', "
        "CASE i % 3 WHEN 0 THEN 'submitted' WHEN 1 THEN 'failed' ELSE 'pending' END, "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2, printf('-%d seconds', i)), ?3, i % 9, "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE strftime('%Y-%m-%dT%H:%M:%S+00:00', ?2, printf('%+d seconds', (i * 37) % 21600 - 60)) END, "
        "CASE WHEN i % 3 = 1 THEN 'AniList progress sync unavailable' END "
        "FROM n, (SELECT provider_link_uid, anime_episode_uid FROM anime_provider_progress_outbox LIMIT 1) o",
        rows, format_rfc3339(kNow), format_rfc3339(kNow)));
    // Foreign keys go back on before the database is handed out.
    return connection.exec("PRAGMA foreign_keys=ON");
  });
  return database;
}

void BM_DueProgressRows(benchmark::State& state) {
  // The table is seeded before the loop, so only the query is timed; state.range(0) is the row
  // count given by Arg.
  auto database = outbox_of(state.range(0));
  for (auto _ : state) {
    auto due = database::due_anime_provider_progress_outbox(*database, "anilist", kNow, 8);
    // An empty answer means the seed left nothing due, so the run skips rather than timing an
    // empty result.
    if (!due.ok() || due->empty()) state.SkipWithError("no due rows");
    benchmark::DoNotOptimize(due);
  }
}
BENCHMARK(BM_DueProgressRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_NextProgressRetry(benchmark::State& state) {
  auto database = outbox_of(state.range(0));
  for (auto _ : state) {
    auto next = database::next_anime_provider_progress_retry_after(*database, "anilist", kNow);
    // Two thirds of the rows carry a retry time, so finding none means the seed or the query went
    // wrong.
    if (!next.ok() || !next->has_value()) state.SkipWithError("no retry time");
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_NextProgressRetry)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- one pass against the local fake AniList

namespace pass {

using namespace yarno;
namespace progress = app::anilist_progress;

// The token the fake accepts for the viewer. The same string goes into the credential vault, so
// the pass authenticates with it.
const std::string kToken = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.eyJhdWQiOiIxNTU0MiIsImp0aSI6ImJlbmNoIn0.c2ln";
constexpr std::uint64_t kViewer = 5123456;
constexpr std::uint64_t kMedia = 154587;

nlohmann::ordered_json frieren() {
  return {{"id", kMedia},
          {"title", {{"romaji", "Sousou no Frieren"}, {"english", "Frieren: Beyond Journey’s End"}, {"native", "葬送のフリーレン"}}},
          {"format", "TV"}, {"episodes", 28}, {"status", "FINISHED"}, {"isAdult", false}, {"averageScore", nullptr}};
}
// The list entry that reset() restores: planning, progress 0 and no dates, so each pass has all
// eight episodes to report again.
nlohmann::ordered_json planning() {
  return {{"mediaId", kMedia}, {"userId", kViewer}, {"status", "PLANNING"}, {"progress", 0}, {"repeat", 0},
          {"score", 0}, {"startedAt", {{"year", nullptr}, {"month", nullptr}, {"day", nullptr}}},
          {"completedAt", {{"year", nullptr}, {"month", nullptr}, {"day", nullptr}}}};
}

// Eight watched episodes of a linked series, their rows pending, the mode automatic.
struct Rig {
  Rig() {
    database = database::Database::open_in_memory().value();
    database::AnimeImportInput input;
    input.display_title = "Sousou no Frieren";
    input.provider_key = "anilist";
    input.provider_media_id = std::to_string(kMedia);
    input.confidence = 0.96;
    input.snapshot_json = R"({"title":{"primary":"Sousou no Frieren"},"format":"TV","episodes":28,"coverImageUrl":null})";
    for (int i = 1; i <= 8; ++i)
      input.episodes.push_back({"Sousou no Frieren - 0" + std::to_string(i), "/videos/frieren-0" + std::to_string(i) + ".mkv",
                                1, std::to_string(i), "regular"});
    (void)database::import_anime_draft(*database, input, kNow).value();
    // Reads the immersion episode uids linked to the imported episodes, ordered by episode number
    // compared as an integer rather than as text.
    auto episodes = database->with_connection([](database::Connection& connection) -> Result<std::vector<std::string>> {
      YARNO_TRY_ASSIGN(auto query, connection.prepare(
          "SELECT l.immersion_episode_uid FROM anime_episode_media_links l JOIN anime_episodes a "
          "ON a.uid=l.anime_episode_uid ORDER BY CAST(a.episode_number AS INTEGER)"));
      std::vector<std::string> out;
      for (;;) {
        YARNO_TRY_ASSIGN(bool found, query.step());
        if (!found) return out;
        YARNO_TRY_ASSIGN(auto uid, query.column_text(0));
        out.push_back(std::move(uid));
      }
    }).value();
    // Each episode is watched one second after the one before, so the completions keep episode
    // order in time.
    for (std::size_t i = 0; i < episodes.size(); ++i)
      (void)database::mark_anime_episode_watched_inner(*database, episodes[i], "anilist",
                                                       kNow + std::chrono::seconds(i), [] { return true; });
    (void)database::save_anilist_progress_sync_mode(*database, database::AniListProgressSyncMode::Automatic, kNow);
    server.add_viewer(kToken, {kViewer, "Mizuki"});
    server.set_media(kMedia, frieren());

    handle.database = database;
    handle.anilist_credentials = std::make_shared<testing::MemoryCredentialVault>(kToken);
    handle.anilist = std::make_shared<integrations::anilist::AniListClient>(server.client());
    handle.anilist_sync_running = std::make_shared<std::atomic<bool>>(false);
    handle.anilist_sync_rerun = std::make_shared<std::atomic<bool>>(false);
    handle.anilist_sync_schedule = std::make_shared<Poisonable<std::optional<UtcTime>>>();
    handle.anilist_connection_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    handle.anilist_sync_lock = std::make_shared<AsyncMutex>();
    // The system clock is a shared instance that the handle must not own, so the shared_ptr gets a
    // deleter that does nothing.
    handle.clock = std::shared_ptr<const Clock>(&SystemClock::instance(), [](const Clock*) {});
    // The pass runs on io's executor, so it only progresses while io is being run.
    handle.executor = io.get_executor();
    handle.sleep = progress::runtime_sleeper();
  }

  // The rows waiting again and the list back to nothing watched.
  void reset() {
    (void)database->with_connection([](database::Connection& connection) -> Status {
      // Puts every row back to pending with no attempts, errors or remote state, so each pass
      // starts from the same eight due rows.
      return connection.exec("UPDATE anime_provider_progress_outbox SET status='pending',attempt_count=0,"
                             "next_attempt_at=NULL,last_error=NULL,remote_state_json=NULL");
    });
    server.set_list_entry(kMedia, kViewer, planning());
  }

  std::shared_ptr<database::Database> database;
  testing::FakeAniListServer server;
  asio::io_context io;
  // Declared last, so the handle is destroyed first, before the io_context and database it refers
  // to.
  progress::AnimeProgressSyncHandle handle;
};

// Awaits one whole pass and then sets *done, the only signal the driving loop waits on.
asio::awaitable<void> one_pass(progress::AnimeProgressSyncHandle handle, bool* done) {
  auto pass = progress::sync_anilist_progress_once(std::move(handle));
  co_await std::move(pass);
  *done = true;
}

}  // namespace pass

// One pass over eight due rows: the viewer, then per row the list state, the details and the
// save against the fake on 127.0.0.1, with every store write. Reported per row.
void BM_ProgressPassOverEightRows(benchmark::State& state) {
  pass::Rig rig;
  for (auto _ : state) {
    state.PauseTiming();
    // Reset runs untimed, so each timed pass sees the same starting state.
    rig.reset();
    state.ResumeTiming();
    bool done = false;
    asio::co_spawn(rig.io, pass::one_pass(rig.handle, &done), asio::detached);
    // restart is needed because an io_context that ran out of work stays stopped, and running it
    // again would return at once.
    rig.io.restart();
    while (!done) rig.io.run_one_for(std::chrono::milliseconds(50));
  }
  state.SetItemsProcessed(state.iterations() * 8);
  // kIsRate divides rows by elapsed seconds, and kInvert flips that to seconds per row. For
  // example, 100 iterations in 2 s give 800 rows and 0.0025 s per row.
  state.counters["per_row"] = benchmark::Counter(state.iterations() * 8.0,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // After the loop, the last pass should have left all eight rows submitted; any other count marks
  // the run as failed.
  const auto submitted = rig.database->with_connection([](database::Connection& connection) -> Result<std::int64_t> {
    YARNO_TRY_ASSIGN(auto query, connection.prepare(
        "SELECT count(*) FROM anime_provider_progress_outbox WHERE status='submitted'"));
    YARNO_TRY(query.step_row());
    return query.column_int(0);
  });
  if (!submitted.ok() || *submitted != 8) state.SkipWithError("the pass did not submit the eight rows");
}
BENCHMARK(BM_ProgressPassOverEightRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fake's own answer time: one viewer request through the same client.
void BM_FakeAniListViewerAnswer(benchmark::State& state) {
  pass::Rig rig;
  for (auto _ : state) {
    // Only the client-to-fake round trip is timed, as a baseline for the pass's per-row figure.
    auto viewer = rig.handle.anilist->viewer_for_progress_sync(pass::kToken);
    if (!viewer.ok()) state.SkipWithError("the fake did not answer");
    benchmark::DoNotOptimize(viewer);
  }
}
BENCHMARK(BM_FakeAniListViewerAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();
