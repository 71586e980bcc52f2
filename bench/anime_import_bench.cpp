// One anime folder preview of 24 release files: grouping, parsing, the AniList search against
// the tests' fake HTTPS server on 127.0.0.1 (answering at once with 20 entries), ranking and the
// draft. `own_ms` is the preview's time less the time spent waiting for the search answer
// (`network_ms`); the target is an own time under 100 ms.

#include <benchmark/benchmark.h>

#include <chrono>

#include <fmt/format.h>

#include "app/anime_import.hpp"
#include "core/json.hpp"
#include "integrations/anilist/client.hpp"
#include "support/fake_https_server.hpp"

namespace {

using namespace yarno;
using Clock = std::chrono::steady_clock;

// Twenty search entries with ids from 154587. The romaji titles cycle through five names with
// suffix i / 5, so i = 7 is titles[2] followed by 1, and entries 0, 7 and 14 are movies.
std::string search_answer() {
  const char* titles[] = {"Sousou no Frieren", "Sousou no Frieren 2nd Season", "Sousou no Frieren: Mini Anime",
                          "Sousou no Frieren Specials", "Frieren"};
  Json media = Json::array();
  for (int i = 0; i < 20; ++i) {
    Json node = Json::object();
    node["id"] = 154587 + i;
    node["title"] = Json::object();
    node["title"]["romaji"] = fmt::format("{} {}", titles[i % 5], i / 5);
    node["title"]["english"] = nullptr;
    node["title"]["native"] = "葬送のフリーレン";
    node["format"] = i % 7 == 0 ? "MOVIE" : "TV";
    node["episodes"] = 28;
    node["isAdult"] = false;
    node["coverImage"] = Json::object();
    node["coverImage"]["large"] =
        fmt::format("https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx{}-n1fmjRv4JQUd.jpg", 154587 + i);
    media.push_back(std::move(node));
  }
  Json answer = Json::object();
  answer["data"]["Page"]["media"] = std::move(media);
  return json::write(answer);
}

// Twenty-four release file names numbered 01 to 24 by the {:02} format, all in one folder with the
// same folder parts.
std::vector<app::ChosenAnimeFile> folder_files() {
  std::vector<app::ChosenAnimeFile> files;
  for (int episode = 1; episode <= 24; ++episode) {
    auto name = fmt::format("[SubsPlease] Sousou no Frieren - {:02} (1080p) [A1B2C3D4].mkv", episode);
    files.push_back({"/home/aya/Anime/Sousou no Frieren/" + name, name, {"Anime", "Sousou no Frieren"}});
  }
  return files;
}

void BM_PreviewTwentyFourFileFolder(benchmark::State& state) {
  // The fake answers for the GraphQL host, and every POST to "/" gets the same canned body.
  testing::FakeHttpsServer server({std::string("graphql.anilist.co")});
  const std::string body = search_answer();
  server.on("POST", "/", [&body](const testing::FakeRequest&) {
    testing::FakeResponse response;
    response.body = body;
    return response;
  });
  auto options = server.client_options();
  // A bounded timeout makes a stalled fake fail the preview instead of blocking the run.
  options.total_timeout = std::chrono::seconds(10);
  auto http = http::make_client(std::move(options));
  if (!http.ok()) {
    state.SkipWithError("no HTTP client");
    return;
  }
  integrations::anilist::AniListClient client(std::move(http).value(),
                                              std::string(integrations::anilist::kAniListGraphQlEndpoint));
  Clock::duration waiting{};
  // The search callback handed to the preview. It adds the time of each client call to waiting and
  // turns a client error into an application error.
  auto search = [&](const integrations::anime::MediaSearchQuery& query)
      -> Result<std::vector<integrations::anime::MediaCandidate>> {
    const auto start = Clock::now();
    auto answer = client.search_media_candidates(query);
    waiting += Clock::now() - start;
    if (!answer.ok()) return integrations::anilist::to_app_error(answer.error());
    return std::move(answer->value);
  };
  const auto files = folder_files();
  const SystemClock& clock = SystemClock::instance();
  Clock::duration total{};
  std::int64_t previews = 0;
  for (auto _ : state) {
    // A new draft store for each preview, so drafts from earlier iterations are not shared.
    app::AnimeImportDraftStore store;
    const auto start = Clock::now();
    auto draft = app::build_anime_import_draft(search, files, store, clock);
    total += Clock::now() - start;
    ++previews;
    // An offline draft, or one with no proposals, means the search did not work, so the loop stops
    // at the first such preview.
    if (!draft.ok() || (*draft)["offline"].get<bool>() || (*draft)["proposals"].empty()) {
      state.SkipWithError("the preview found no proposals");
      break;
    }
    benchmark::DoNotOptimize(draft);
  }
  using Ms = std::chrono::duration<double, std::milli>;
  // Both figures are averages per preview. For example, 10 previews taking 1.2 s in all, 0.2 s of
  // it waiting, give network_ms 20 and own_ms 100.
  if (previews > 0) {
    state.counters["network_ms"] = Ms(waiting).count() / static_cast<double>(previews);
    state.counters["own_ms"] = Ms(total - waiting).count() / static_cast<double>(previews);
  }
}
BENCHMARK(BM_PreviewTwentyFourFileFolder)->Unit(benchmark::kMillisecond);

}  // namespace
