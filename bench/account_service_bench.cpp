// The account service on loopback: study-time sync requests per second with 1,000
// signed-in accounts, SQLite beside PostgreSQL, and the latency of a 100-operation sync.
// Each benchmark has a fixed iteration count, so a slow machine takes longer but never runs
// without end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "account_service/server.hpp"
#include "bench_data.hpp"
#include "core/json.hpp"
#include "core/uuid.hpp"
#include "support/loopback_http.hpp"

namespace yarno::account_service {
namespace {

// Number of accounts made at start-up. Account indexes run from 0 to 999, and every benchmark
// keeps one cursor per account.
constexpr int kAccounts = 1000;

// Serializes one sync operation holding one new segment whose times fall on a fixed morning, with
// minute_offset picking the minute.
std::string operation_json(int minute_offset, const std::string& activity) {
  // The modulo keeps minute in 0..49, so minute + 9 is at most 58 and both timestamps stay valid.
  // For example, offset 53 gives minute 3, startedAt 07:03:00 and lastActiveAt 07:12:30.
  int minute = minute_offset % 50;
  Json segment = Json::object();
  segment["activity"] = activity;
  segment["baseRevision"] = 0;
  segment["deletedAt"] = nullptr;
  segment["languageCode"] = "ja";
  segment["lastActiveAt"] = "2026-03-01T07:" + std::string(minute + 9 < 10 ? "0" : "") + std::to_string(minute + 9) + ":30+00:00";
  segment["startedAt"] = "2026-03-01T07:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00+00:00";
  // Fresh v7 uids for both the segment and the operation make every call a new segment under a new
  // operation id, never a repeat of an earlier one.
  segment["uid"] = new_uid_v7();
  Json operation = Json::object();
  operation["operationId"] = new_uid_v7();
  operation["segment"] = std::move(segment);
  return json::write(operation);
}

// Builds the request body by hand around the serialized operations. sync_body(12, 2) gives
// {"cursor":12,"operations":[op0,op1],"version":1}, with activities cycling through the three
// names by i % 3.
std::string sync_body(std::int64_t cursor, int operations) {
  static const char* kActivities[] = {"wanikani", "yarnoCards", "immersion"};
  std::string body = "{\"cursor\":" + std::to_string(cursor) + ",\"operations\":[";
  for (int i = 0; i < operations; ++i) {
    // A comma goes before every operation but the first, so zero operations give an empty array.
    if (i) body += ",";
    body += operation_json(i, kActivities[i % 3]);
  }
  return body + "],\"version\":1}";
}

// A running service with 1,000 signed-in accounts; lives for the whole process.
struct BenchService {
  std::unique_ptr<Server> server;
  std::thread thread;
  std::uint16_t port = 0;
  // Raw session tokens in creation order: tokens[i] signs requests for account i, while the store
  // keeps only their hashes.
  std::vector<std::string> tokens;
  // Empty when start-up succeeded. Any text makes the benchmarks using this service skip, with
  // that text as the reason.
  std::string error;

  // Seeds the store, then binds and starts the server. Each failure sets error and returns early,
  // leaving thread unstarted so the destructor does nothing.
  explicit BenchService(Result<std::unique_ptr<SqlBackend>> backend) {
    if (!backend.ok()) {
      error = "store: " + backend.error().detail();
      return;
    }
    auto store = std::make_unique<AccountStore>(std::move(backend).value());
    const UtcTime now = utc_now();
    for (int i = 0; i < kAccounts; ++i) {
      const std::string email = "learner" + std::to_string(i) + "@example.jp";
      NewRegistration registration{email, email, "$argon2id$stub", secret_hash(new_secret()), now + std::chrono::hours(1),
                                   std::nullopt, now};
      (void)store->register_account(registration, now);
      auto account = store->find_account(email);
      const std::string token = new_secret();
      if (!account.ok() || !*account ||
          !store->create_session((*account)->id, NewSession{secret_hash(token), now + std::chrono::hours(24)}, now).ok()) {
        error = "accounts could not be made";
        return;
      }
      tokens.push_back(token);
    }
    ServiceConfig config;
    // Port 0 lets the system pick a free port; the real one comes back from listen.
    config.port = 0;
    config.local = true;
    config.public_origin = "http://127.0.0.1:0";
    config.io_threads = 2;
    config.worker_threads = 4;
    ServiceParts parts;
    parts.store = std::move(store);
    parts.mailer = make_no_mailer();
    parts.anilist = make_anilist_token_exchange(config);
    parts.log = [](std::string_view) {};
    server = std::make_unique<Server>(std::make_shared<const ServiceConfig>(config), std::move(parts));
    auto bound = server->listen();
    if (!bound.ok()) {
      error = bound.error();
      return;
    }
    port = *bound;
    // The thread starts only after a successful listen, so a joinable thread always means a
    // running server to stop.
    thread = std::thread([this] { server->run(); });
  }
  ~BenchService() {
    if (thread.joinable()) {
      // stop is asked before join, since join waits for run to return.
      server->stop();
      thread.join();
    }
  }
};

std::filesystem::path scratch_folder() {
  // Built once, on the first call, so every backend shares one uniquely named folder for the whole
  // process.
  static const auto folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("yarno-service-bench-" + new_uid_v4());
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

BenchService& sqlite_service() {
  // Function-local static: the 1,000 accounts are made on first use, before any benchmark loop
  // starts its clock, and are reused by every SQLite benchmark.
  static BenchService service(open_sqlite_backend(scratch_folder() / "accounts.sqlite3"));
  return service;
}

// A throwaway PostgreSQL cluster from tests/support/postgres_cluster.sh, stopped at exit.
struct PostgresCluster {
  // Walks from the data folder to the repository root. ".../bench/data/" first loses its trailing
  // slash, then two parent steps reach "..." before the script path is appended.
  std::filesystem::path script = [] {
    std::filesystem::path data = bench::bench_data_dir();
    if (!data.has_filename()) data = data.parent_path();  // "bench/data/"
    return data.parent_path().parent_path() / "tests/support/postgres_cluster.sh";
  }();
  std::filesystem::path state = scratch_folder() / "postgres.state";
  std::optional<std::string> conninfo;
  PostgresCluster() {
    // The script's output goes to stderr so it stays out of the benchmark report. A nonzero exit
    // leaves conninfo empty.
    if (std::system(("bash '" + script.string() + "' start '" + state.string() + "' >&2").c_str()) != 0) return;
    std::ifstream in(state);
    std::string folder;
    // The state file's first line names the folder that the connection string uses as its host.
    if (std::getline(in, folder)) conninfo = "host=" + folder + " user=yarno dbname=postgres";
  }
  ~PostgresCluster() { (void)std::system(("bash '" + script.string() + "' stop '" + state.string() + "'").c_str()); }
};

BenchService& postgres_service() {
  // Declared before service, so at exit the service is destroyed, and its server stopped, before
  // the cluster is stopped.
  static PostgresCluster cluster;
  // Without a cluster, a failed Result is passed in, so the service records an error and the
  // PostgreSQL benchmark skips.
  static BenchService service(cluster.conninfo ? open_postgres_backend(*cluster.conninfo, 8)
                                               : Result<std::unique_ptr<SqlBackend>>(AppError::database(0, "no cluster")));
  return service;
}

// The cursor of an answer, read after the clock has stopped.
std::int64_t answer_cursor(const std::optional<testing::LoopbackReply>& reply, std::int64_t fallback) {
  // A failed or non-200 reply, or an unparsable body, keeps the old cursor, so the next sync for
  // that account resends from it.
  if (!reply || reply->status != 200) return fallback;
  auto json = json::parse_strict(reply->body);
  return json.ok() ? (*json)["cursor"].get<std::int64_t>() : fallback;
}

// Four clients, each a device on its own kept-alive connection, sync five new segments for an
// account picked in turn from the thousand, from the cursor that account's last answer gave it.
void sync_requests(benchmark::State& state, BenchService& service) {
  if (!service.error.empty()) {
    state.SkipWithError(service.error.c_str());
    return;
  }
  testing::LoopbackHttp http(service.port);
  // Spreads the threads' starting accounts: thread 0 starts at 0, and 7919, 15838 and 23757 modulo
  // 1000 give 919, 838 and 757.
  int next = state.thread_index() * 7919;
  std::vector<std::int64_t> cursors(kAccounts, 0);
  std::int64_t failures = 0;
  for (auto _ : state) {
    // Body building and reply parsing run with the clock paused, so only the HTTP round trip is
    // timed.
    state.PauseTiming();
    const std::size_t account = static_cast<std::size_t>(next++ % kAccounts);
    std::string body = sync_body(cursors[account], 5);
    state.ResumeTiming();
    auto reply = http.send("POST", "/api/desktop/study-time/sync", body, service.tokens[account]);
    state.PauseTiming();
    // Failures are counted and reported rather than skipped, so one bad reply does not end a
    // throughput run.
    if (!reply || reply->status != 200) ++failures;
    cursors[account] = answer_cursor(reply, cursors[account]);
    state.ResumeTiming();
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_SyncRequestsSqlite(benchmark::State& state) { sync_requests(state, sqlite_service()); }
void BM_SyncRequestsPostgres(benchmark::State& state) { sync_requests(state, postgres_service()); }
// The fixed iteration count bounds the run time. Real time is used because four threads share the
// wall clock.
BENCHMARK(BM_SyncRequestsSqlite)->Threads(4)->Iterations(500)->UseRealTime();
BENCHMARK(BM_SyncRequestsPostgres)->Threads(4)->Iterations(500)->UseRealTime();

// One device pushing a full batch of 100 new segments; p99 target under 20 ms on SQLite.
void BM_Sync100OperationsSqlite(benchmark::State& state) {
  BenchService& service = sqlite_service();
  if (!service.error.empty()) {
    state.SkipWithError(service.error.c_str());
    return;
  }
  testing::LoopbackHttp http(service.port);
  std::vector<double> millis;
  std::vector<std::int64_t> cursors(kAccounts, 0);
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t account = static_cast<std::size_t>(next++ % kAccounts);
    std::string body = sync_body(cursors[account], 100);
    state.ResumeTiming();
    auto started = std::chrono::steady_clock::now();
    auto reply = http.send("POST", "/api/desktop/study-time/sync", body, service.tokens[account]);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    state.PauseTiming();
    if (!reply || reply->status != 200) state.SkipWithError("a sync failed");
    cursors[account] = answer_cursor(reply, cursors[account]);
    state.ResumeTiming();
  }
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) {
    // With 300 sorted samples, p50 is millis[150] and p99 is millis[297]; the min keeps the index
    // inside the vector.
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
  }
}
BENCHMARK(BM_Sync100OperationsSqlite)->Iterations(300)->UseRealTime();

}  // namespace
}  // namespace yarno::account_service
