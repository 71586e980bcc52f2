// One command's round trip through the bridge without the web view: the page's message is
// read, dispatched with the window check, run on the runtime and the blocking pool, and its
// reply written.

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include "app/bridge_message.hpp"
#include "app/commands.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;

struct CountingResponder final : Responder {
  std::string last;
  int answers = 0;
  void resolve(Json value) override { last = reply_text(Reply(std::move(value))); ++answers; }
  void reject(std::string text) override { last = reply_text(Reply(fail(std::move(text)))); ++answers; }
};

struct Bridge {
  asio::io_context io;
  CommandServices services{{}, std::make_shared<InMemoryPreferenceStore>(), std::make_shared<SystemClock>(), nullptr};
  Dispatcher dispatcher = make_dispatcher(io.get_executor(), services);
  std::shared_ptr<CountingResponder> responder = std::make_shared<CountingResponder>();
};

void BM_CommandRoundTrip(benchmark::State& state) {
  Bridge bridge;
  auto& [io, services, dispatcher, responder] = bridge;
  const std::string body = R"({"cmd":"get_reading_font","args":{}})";
  for (auto _ : state) {
    int before = responder->answers;
    deliver_message(dispatcher, body, "yarno://app/index.html", "main", kAppConfig, responder);
    io.restart();
    while (responder->answers == before) io.run_one();
    benchmark::DoNotOptimize(responder->last);
  }
}
BENCHMARK(BM_CommandRoundTrip);

void BM_WindowRefusal(benchmark::State& state) {
  Bridge bridge;
  auto& [io, services, dispatcher, responder] = bridge;
  const std::string body = R"({"cmd":"get_dashboard","args":{}})";
  for (auto _ : state) {
    deliver_message(dispatcher, body, "yarno://app/index.html", "study-companion-x", kAppConfig, responder);
    benchmark::DoNotOptimize(responder->last);
  }
}
BENCHMARK(BM_WindowRefusal);

// A hostile page message: 4 MiB of "[" inside the arguments. The reader stops at the first
// bracket beyond the nesting bound, so this costs about as much as a small message.
void BM_RefuseDeeplyNestedMessage(benchmark::State& state) {
  const std::string body = R"({"cmd":"get_reading_font","args":{"x":)" + std::string(4u << 20, '[');
  for (auto _ : state) {
    auto message = parse_bridge_message(body, "yarno://app/index.html", kAppConfig);
    if (message.ok()) state.SkipWithError("a nested message was read");
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RefuseDeeplyNestedMessage)->Unit(benchmark::kMicrosecond);

}  // namespace
