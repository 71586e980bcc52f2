// The AniList progress outbox reads every pass makes: the due-row query and the next-retry
// lookup over 10,000 and 100,000 rows (a third sent, the rest waiting with retry times spread
// over the next six hours, a few hundred due). Target: under 1 ms each at 10,000 rows.

#include <benchmark/benchmark.h>

#include "core/clock.hpp"
#include "core/uuid.hpp"
#include "database/anime_catalogue.hpp"
#include "database/database.hpp"
#include "database/playback_history.hpp"
#include "database/progress_outbox.hpp"

namespace {

using namespace yarno;

const UtcTime kNow = UtcTime(std::chrono::seconds(1'780'000'000));

// One real linked episode gives the link and episode the rows point at; the rows themselves
// are written straight into the table.
std::shared_ptr<database::Database> outbox_of(std::int64_t rows) {
  auto database = database::Database::open_in_memory().value();
  database::AnimeImportInput input;
  input.display_title = "Sousou no Frieren";
  input.provider_key = "anilist";
  input.provider_media_id = "154587";
  input.confidence = 0.96;
  input.snapshot_json = R"({"title":{"primary":"Sousou no Frieren"},"format":"TV","episodes":28,"coverImageUrl":null})";
  input.episodes.push_back({"Sousou no Frieren - 01", "/videos/frieren-01.mkv", 1, "1", "regular"});
  auto receipt = database::import_anime_draft(*database, input, kNow).value();
  (void)database::mark_anime_episode_watched_inner(*database, receipt.first_episode_uid, "anilist", kNow,
                                                   [] { return true; });
  (void)database->with_connection([&](database::Connection& connection) -> Status {
    YARNO_TRY(connection.exec("PRAGMA foreign_keys=OFF"));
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
    return connection.exec("PRAGMA foreign_keys=ON");
  });
  return database;
}

void BM_DueProgressRows(benchmark::State& state) {
  auto database = outbox_of(state.range(0));
  for (auto _ : state) {
    auto due = database::due_anime_provider_progress_outbox(*database, "anilist", kNow, 8);
    if (!due.ok() || due->empty()) state.SkipWithError("no due rows");
    benchmark::DoNotOptimize(due);
  }
}
BENCHMARK(BM_DueProgressRows)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_NextProgressRetry(benchmark::State& state) {
  auto database = outbox_of(state.range(0));
  for (auto _ : state) {
    auto next = database::next_anime_provider_progress_retry_after(*database, "anilist", kNow);
    if (!next.ok() || !next->has_value()) state.SkipWithError("no retry time");
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_NextProgressRetry)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
