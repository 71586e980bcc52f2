// Own cards end to end through the bridge over a database file with 10,000 cards: a rating
// (start, then rate: page message to reply text) with p50/p99 per command, target p99 under
// 20 ms; one batch of 10,000 typed cards, target under 1 s; the browse catalogue of 10,000
// cards and 10,000 WaniKani subjects to reply text, target under 300 ms. Run beside
// BM_CommandRoundTrip and BM_ScheduleNativeRating:
//   build/bench/yarno_bench --benchmark_filter='CommandRoundTrip|ScheduleNativeRating|NativeCard|BrowseCatalog'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <asio/io_context.hpp>

#include "anime_lines.hpp"
#include "app/bridge_message.hpp"
#include "app/commands.hpp"
#include "core/uuid.hpp"
#include "database/native_cards.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;
namespace fs = std::filesystem;

// Keeps the last reply text, success or failure alike. The answer count is what send() watches to
// know its reply arrived.
struct TextResponder final : Responder {
  std::string last;
  int answers = 0;
  void resolve(Json value) override { last = reply_text(Reply(std::move(value))); ++answers; }
  void reject(std::string text) override { last = reply_text(Reply(fail(std::move(text)))); ++answers; }
};

// The app's command path over a private data folder.
struct App {
  fs::path folder = fs::temp_directory_path() / ("yarno-card-bench-" + new_uid_v4());
  asio::io_context io;
  std::shared_ptr<State> state = std::make_shared<State>();
  // Optional so the dispatcher can be built in the constructor body, after the database has been
  // opened into the state it is given.
  std::optional<Dispatcher> dispatcher;
  std::shared_ptr<TextResponder> responder = std::make_shared<TextResponder>();

  App() {
    fs::create_directories(folder / "card-media");
    state->database = database::Database::open(folder / "yarno.sqlite3").value();
    state->card_media_dir = folder / "card-media";
    dispatcher.emplace(make_dispatcher(
        io.get_executor(),
        CommandServices{{state, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(),
                        std::make_shared<SystemClock>(), nullptr}));
  }
  ~App() {
    // Releases this object's hold on the state before its data folder is removed, with errors
    // ignored.
    state.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // One message to its reply text.
  const std::string& send(const std::string& body) {
    const int before = responder->answers;
    deliver_message(*dispatcher, body, "yarno://app/index.html", "main", kAppConfig, responder);
    // Restarting is required because the previous send left the context stopped. Handlers then run
    // one at a time until this message's answer is counted.
    io.restart();
    while (responder->answers == before) io.run_one();
    // Returns a reference into the responder, which the next send overwrites, so callers that need
    // the text later copy it, as the rating benchmark does with the prompt.
    return responder->last;
  }
};

// Prompts and answers carry the index. The sentence cycles through the anime lines with i %
// lines.size(), so a shorter line list still fills every card.
std::vector<database::NativeCardInput> realistic_cards(std::size_t count) {
  const auto lines = bench::anime_lines(count);
  std::vector<database::NativeCardInput> cards;
  for (std::size_t i = 0; i < count; ++i)
    cards.push_back({"単語" + std::to_string(i), "たんご", "word " + std::to_string(i), lines[i % lines.size()],
                     std::nullopt});
  return cards;
}

// Picks the value at index floor(p * (n - 1)) after sorting. For example, 2,000 samples at p =
// 0.99 give index 1979, from 1999 * 0.99 = 1979.01. Empty input gives 0.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_RateNativeCardEndToEnd(benchmark::State& state) {
  // The 10,000 cards are created once, untimed, and their receipt is ignored.
  App app;
  (void)database::create_native_cards(*app.state->database, realistic_cards(10'000), utc_now());
  std::vector<double> start_ms, rate_ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const std::string prompt = app.send(R"({"cmd":"start_native_review","args":{}})");
    auto t1 = std::chrono::steady_clock::now();
    const auto at = prompt.find("\"attemptId\":\"");
    if (at == std::string::npos) {
      state.SkipWithError("no prompt");
      break;
    }
    // The marker "attemptId":" is 13 characters long, so the id starts right after it and is taken
    // as 36 characters, the length of a hyphenated UUID.
    const std::string attempt = prompt.substr(at + 13, 36);
    app.send(R"({"cmd":"rate_native_review","args":{"attemptId":")" + attempt + R"(","rating":"good"}})");
    auto t2 = std::chrono::steady_clock::now();
    start_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // The start time covers t0 to t1 and the rating time covers t1 to t2, so each command gets its
    // own sample list for the percentiles.
    rate_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  state.counters["start_p50_ms"] = percentile(start_ms, 0.50);
  state.counters["start_p99_ms"] = percentile(start_ms, 0.99);
  state.counters["rate_p50_ms"] = percentile(rate_ms, 0.50);
  state.counters["rate_p99_ms"] = percentile(rate_ms, 0.99);
}
// A fixed 2,000 iterations gives each percentile 2,000 samples, enough for p99 to be more than the
// maximum.
BENCHMARK(BM_RateNativeCardEndToEnd)->Iterations(2'000)->Unit(benchmark::kMillisecond);

void BM_CreateTenThousandNativeCards(benchmark::State& state) {
  const auto cards = realistic_cards(10'000);
  for (auto _ : state) {
    // The pauses leave building and removing a fresh App, with its database and folder, outside
    // the timing, so only the insert of the 10,000 cards is measured.
    state.PauseTiming();
    auto app = std::make_unique<App>();
    state.ResumeTiming();
    auto receipt = database::create_native_cards(*app->state->database, cards, utc_now());
    benchmark::DoNotOptimize(receipt);
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateTenThousandNativeCards)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_BrowseCatalogTenThousandEach(benchmark::State& state) {
  App app;
  (void)database::create_native_cards(*app.state->database, realistic_cards(10'000), utc_now());
  (void)app.state->database->in_transaction([](database::Connection& c) -> Status {
    const auto lines = bench::anime_lines(10'000);
    YARNO_TRY_ASSIGN(auto insert, c.prepare(
        "INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,meanings_json,"
        "srs_stage,synced_at,readings_json) VALUES(?1,?1,?2,?3,'[\"meaning\",\"another meaning\"]',?4,"
        "'2026-01-15T00:00:00+00:00','[\"よみ\"]')"));
    for (int i = 0; i < 10'000; ++i) {
      YARNO_TRY(insert.reset());
      YARNO_TRY(insert.bind_all(i + 1, i % 3 == 0 ? "kanji" : "vocabulary", lines[static_cast<std::size_t>(i)], i % 10));
      YARNO_TRY(insert.run());
    }
    return {};
  });
  std::size_t bytes = 0;
  // Every iteration builds the full catalogue reply, and the last one's size is reported.
  for (auto _ : state) bytes = app.send(R"({"cmd":"get_browse_catalog","args":{}})").size();
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BrowseCatalogTenThousandEach)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
