// Official review sessions on a database file synced with 500 or 10,000 due assignments:
// BM_OfficialAnswerThenPrompt answers a question of a 100-item session and asks for the next
// prompt, as one submission does (p50/p99 in ms, target p99 under 5 ms);
// BM_BuildShuffledSession builds a shuffled session of 100 from the 10,000 candidates
// (target under 100 ms); BM_OfficialServiceMissedAnswer is a wrong answer through the review
// service (token read, the answer step under its locks, each store call on the blocking pool),
// beside BM_OfficialMissedAnswerAlone, the same answer in the store alone (target p99 under
// 10 ms through the service).
//   build/bench/yarno_bench --benchmark_filter='OfficialAnswer|ShuffledSession|MissedAnswer'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "core/uuid.hpp"
#include "database/official_answers.hpp"
#include "database/official_session_end.hpp"
#include "database/official_sessions.hpp"
#include "database/wanikani_sync.hpp"
#include "integrations/wanikani/provider/gateway.hpp"
#include "integrations/wanikani/service.hpp"

namespace {

using namespace yarno;
namespace wk = integrations::wanikani::provider;
namespace fs = std::filesystem;

constexpr int kDue = 10'000;

// Each index gives distinct assignment and subject ids; i % 4 picks radical (0), kanji (1) or
// vocabulary (2, 3), and only radicals skip the reading question.
wk::OfficialItem due(int i) {
  wk::OfficialItem item;
  item.assignment_id = 70'000'000 + static_cast<std::uint64_t>(i);
  item.subject_id = 300'000 + static_cast<std::uint64_t>(i);
  item.subject_type = i % 4 == 0 ? "radical" : (i % 4 == 1 ? "kanji" : "vocabulary");
  item.characters = "勉強" + std::to_string(i);
  item.meanings = {"Study", "Studying"};
  item.auxiliary_whitelist = {"Learning"};
  item.auxiliary_blacklist = {"Work"};
  item.level = static_cast<std::uint8_t>(1 + i % 60);
  item.parts_of_speech = {"noun", "する verb"};
  item.meaning_mnemonic = "You exert yourself with all your strength: that is what studying is.";
  item.meaning_mnemonic_segments = {{"text", "You exert yourself with all your "}, {"kanji", "strength"},
                                    {"text", ": that is what studying is."}};
  item.reading_mnemonic = "Say it the way the on'yomi of both kanji goes.";
  item.readings = {"べんきょう"};
  item.reading_groups = {{"reading", "Reading", {"べんきょう"}}};
  item.requires_reading = i % 4 != 0;
  // The hour digit comes from i % 10, so availability times take ten values, each shared by every
  // tenth item.
  item.available_at = "2026-03-01T0" + std::to_string(i % 10) + ":00:00+00:00";
  return item;
}

// Each Fixture opens its own database file in a UUID-named folder and syncs due_count items as of
// five minutes before now.
struct Fixture {
  fs::path folder = fs::temp_directory_path() / ("yarno-official-bench-" + new_uid_v4());
  std::shared_ptr<database::Database> database;
  UtcTime now = UtcTime(std::chrono::seconds(1'772'359'200));  // 2026-03-01T10:00:00Z

  explicit Fixture(int due_count = kDue) {
    fs::create_directories(folder);
    database = *database::Database::open(folder / "yarno.sqlite3");
    // YARNO_BENCH_PRAGMA, when set, is executed as given before the sync, and its result is
    // ignored.
    if (const char* pragma = std::getenv("YARNO_BENCH_PRAGMA"))
      (void)database->with_connection([&](database::Connection& c) { return c.exec(pragma); });
    wk::OfficialSync sync;
    for (int i = 0; i < due_count; ++i) sync.due.push_back(due(i));
    (void)database::sync_wanikani(*database, sync, now - std::chrono::minutes(5));
  }
  // The database pointer is released before the folder is removed; setting YARNO_BENCH_KEEP leaves
  // the folder on disk.
  ~Fixture() {
    database.reset();
    std::error_code ignored;
    if (std::getenv("YARNO_BENCH_KEEP") == nullptr) fs::remove_all(folder, ignored);
  }
};

// Takes values by copy so sorting leaves the caller's list alone; the index is floor(p × n)
// clamped to n − 1, so 600 samples give index 300 for p50 and 594 for p99.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Each iteration advances the fixture clock 2 s, then times one answer plus the next prompt fetch;
// settling a submission and opening a new session stay untimed.
void BM_OfficialAnswerThenPrompt(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  const database::OfficialReviewSettings settings{100, database::OfficialReviewOrdering::Available, true};
  auto prompt = database::official_prompt_inner(*fixture.database, fixture.now, settings);
  std::vector<double> latencies;
  for (auto _ : state) {
    fixture.now += std::chrono::seconds(2);
    // The prompt from the previous iteration is checked here, so a failed or empty fetch stops the
    // run before answering.
    if (!prompt.ok() || !*prompt) {
      state.SkipWithError("no prompt");
      break;
    }
    const std::string attempt = (*prompt)->attempt_id;
    // Meaning questions get "study" and all others the kana reading every item shares.
    const std::string text = (*prompt)->question == "meaning" ? "study" : "べんきょう";
    const auto start = std::chrono::steady_clock::now();
    auto step = database::answer_official(*fixture.database, attempt, text, fixture.now);
    // No settings are passed here; settings are given only when the session has run out below.
    prompt = database::official_prompt_inner(*fixture.database, fixture.now, std::nullopt);
    latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!step.ok()) {
      state.SkipWithError("answer failed");
      break;
    }
    // The post's outcome is the service's business: settle it outside the measured part.
    state.PauseTiming();
    // A submit step carries a pending post, which is recorded here as submitted outside the
    // timing.
    if (auto* submit = std::get_if<database::OfficialAnswerSubmit>(&*step))
      (void)database::finish_official(*fixture.database, submit->pending, "submitted", fixture.now);
    // An empty prompt means the 100-item session ran out, so a new one is opened with the full
    // settings.
    if (prompt.ok() && !*prompt) prompt = database::official_prompt_inner(*fixture.database, fixture.now, settings);
    state.ResumeTiming();
  }
  state.counters["p50_ms"] = percentile(latencies, 0.50);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
}

// Every iteration moves the clock 1 s, times building a shuffled session of 100, and abandons it
// untimed so the next iteration builds a fresh one.
void BM_BuildShuffledSession(benchmark::State& state) {
  Fixture fixture;
  const database::OfficialReviewSettings settings{100, database::OfficialReviewOrdering::Shuffled, true};
  for (auto _ : state) {
    fixture.now += std::chrono::seconds(1);
    auto prompt = database::official_prompt_inner(*fixture.database, fixture.now, settings);
    state.PauseTiming();
    if (!prompt.ok() || !*prompt) {
      state.SkipWithError("no session");
      break;
    }
    (void)database::abandon_official_session(*fixture.database, (*prompt)->attempt_id, fixture.now);
    state.ResumeTiming();
  }
}

// A miss completes nothing, so nothing is ever posted: the gateway is never called.
class NoGateway final : public wk::WaniKaniGateway {
 public:
  // Every call returns a fixed outcome with no network: sync fails as unavailable, submissions are
  // ambiguous, and audio and images are absent.
  asio::awaitable<Result<wk::OfficialSync>> sync_due(std::string, std::optional<std::string>) override {
    co_return fail(AppError(AppError::ProviderUnavailable));
  }
  asio::awaitable<Result<void, wk::SubmissionFailure>> submit_review(std::string, wk::OfficialReviewOutcome) override {
    co_return wk::SubmissionFailure::Ambiguous;
  }
  asio::awaitable<Result<std::optional<wk::PronunciationAudioBytes>>> pronunciation_audio(std::string,
                                                                                         std::string) override {
    co_return std::optional<wk::PronunciationAudioBytes>();
  }
  asio::awaitable<Result<std::optional<wk::PronunciationAudioBytes>>> character_image(std::string) override {
    co_return std::optional<wk::PronunciationAudioBytes>();
  }
};

class TokenVault final : public integrations::wanikani::credentials::CredentialVault {
 public:
  // Returns a fixed token; save and remove succeed without storing anything.
  Result<std::optional<std::string>> load() override { return std::optional<std::string>("8f0d6c2e-5a1b-4e7f-9c3d-2b4a6e8f0a1c"); }
  Status save(const std::string&) override { return {}; }
  Status remove() override { return {}; }
};

// A wrong answer to the current prompt, through the service or the store alone; the next
// prompt comes back with the answer either way.
void missed_answers(benchmark::State& state, bool through_service) {
  // 500 due items suffice, since each iteration answers one prompt of a single session.
  Fixture fixture(500);
  // The service and the store path both read this manual clock, advanced 2 s per iteration.
  auto clock = std::make_shared<ManualClock>(fixture.now);
  auto reviews = std::make_shared<integrations::wanikani::service::OfficialReviewService>(
      fixture.database, std::make_shared<TokenVault>(), std::make_shared<NoGateway>(), clock);
  const database::OfficialReviewSettings settings{100, database::OfficialReviewOrdering::Available, true};
  // The first prompt comes straight from the store; its attempt id seeds the loop.
  auto first = database::official_prompt_inner(*fixture.database, fixture.now, settings);
  if (!first.ok() || !*first) {
    state.SkipWithError("no prompt");
    return;
  }
  std::string attempt = (*first)->attempt_id;
  // One io_context runs on this thread: co_spawn queues the submission, restart clears the stopped
  // state left by the previous run, and run returns when the coroutine finishes.
  asio::io_context io;
  std::vector<double> latencies;
  for (auto _ : state) {
    clock->advance(std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> next;
    if (through_service) {
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            auto outcome = co_await reviews->submit(attempt, "nope");
            if (outcome.ok()) {
              // Only an OfficialAnswerNext outcome yields the next attempt id; any other result
              // leaves next empty and stops the run.
              if (auto* answered = std::get_if<database::OfficialAnswerNext>(&*outcome))
                next = answered->next_prompt.attempt_id;
            }
          },
          asio::detached);
      io.restart();
      io.run();
    } else {
      auto step = database::answer_official(*fixture.database, attempt, "nope", clock->now());
      if (step.ok()) {
        if (auto* answered = std::get_if<database::OfficialAnswerNext>(&*step)) next = answered->next_prompt.attempt_id;
      }
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!next) {
      state.SkipWithError("the miss gave no next prompt");
      break;
    }
    // Answering the new attempt next keeps each iteration on the live prompt of the same session.
    attempt = *next;
  }
  state.counters["p50_ms"] = percentile(latencies, 0.50);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
}

// Both variants share missed_answers, differing only in whether the answer goes through the
// service coroutine or straight to the store.
void BM_OfficialServiceMissedAnswer(benchmark::State& state) { missed_answers(state, true); }
void BM_OfficialMissedAnswerAlone(benchmark::State& state) { missed_answers(state, false); }

// 500 due is a heavy day; 10,000 is everything one sync may bring.
BENCHMARK(BM_OfficialAnswerThenPrompt)->Arg(500)->Arg(kDue)->Unit(benchmark::kMillisecond)->Iterations(600);
// Twenty sessions of 100, each built from the default 10,000 due items.
BENCHMARK(BM_BuildShuffledSession)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OfficialServiceMissedAnswer)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_OfficialMissedAnswerAlone)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
