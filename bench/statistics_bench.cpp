// The Home and Statistics pages over a year of activity: 100,000 review answers, 5,000
// watching segments with their episodes (plus 2,000 review segments), 10,000 own cards and
// 10,000 WaniKani subjects in a database file. `get_statistics` and `get_dashboard` from page
// message to reply text; target under 100 ms per call each. Beside them the statistics store
// alone, without the bridge:
//   build/bench/yarno_bench --benchmark_filter='Statistics|Dashboard'

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <asio/io_context.hpp>

#include "anime_lines.hpp"
#include "app/bridge_message.hpp"
#include "app/commands.hpp"
#include "core/uuid.hpp"
#include "database/statistics.hpp"

namespace {

using namespace yarno;
using namespace yarno::app;
namespace fs = std::filesystem;
using namespace std::chrono;

// Keeps the latest reply text and counts answers; App::send waits for the count to change.
struct TextResponder final : Responder {
  std::string last;
  int answers = 0;
  void resolve(Json value) override { last = reply_text(Reply(std::move(value))); ++answers; }
  void reject(std::string text) override { last = reply_text(Reply(fail(std::move(text)))); ++answers; }
};

// Ten titles, indexed by the series number 0 to 9 when segments are seeded.
const char* const kSeries[] = {"Sousou no Frieren", "Dungeon Meshi",   "Kusuriya no Hitorigoto", "Bocchi the Rock!",
                               "Oshi no Ko",        "Spy x Family",    "Mushoku Tensei",         "Vinland Saga",
                               "Made in Abyss",     "Hibike! Euphonium"};

// A year of study in one transaction, newest activity just before now.
Status seed_year(database::Connection& c, UtcTime now) {
  // The RFC 3339 time a number of seconds before now. A negative argument gives a time after now.
  auto ago = [now](std::int64_t seconds) { return format_rfc3339(now - std::chrono::seconds(seconds)); };
  // 365 * 86,400 = 31,536,000 seconds.
  constexpr std::int64_t kYear = 365 * 86'400;
  const auto lines = bench::anime_lines(10'000);

  YARNO_TRY_ASSIGN(auto card, c.prepare(
      "INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,learning_phase,deck_uid,context_sentence) "
      "VALUES(?1,?2,'たんご',?3,?4,?5,?6,'00000000-0000-4000-8000-000000000001',?7)"));
  // Card i is due 259,200 - 60 * i seconds ago. Card 0 is three days overdue, while card 9,999
  // gives -340,740, which is due about four days ahead. Two cards in every five are in the review
  // phase.
  for (int i = 0; i < 10'000; ++i) {
    YARNO_TRY(card.reset());
    YARNO_TRY(card.bind_all(new_uid_v7(), "単語" + std::to_string(i), "word " + std::to_string(i),
                            ago(86'400 * 3 - i * 60), ago(kYear - i * 3'000), i % 5 < 2 ? "review" : "learning",
                            lines[static_cast<std::size_t>(i)]));
    YARNO_TRY(card.run());
  }
  YARNO_TRY_ASSIGN(auto subject, c.prepare(
      "INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,meanings_json,srs_stage,"
      "synced_at,readings_json) VALUES(?1,?1,?2,?3,'[\"meaning\",\"another meaning\"]',?4,?5,'[\"よみ\"]')"));
  for (int i = 0; i < 10'000; ++i) {
    YARNO_TRY(subject.reset());
    // Types by i: i % 5 == 0 gives kanji (2,000), i % 10 == 1 gives kana_vocabulary (1,000) and
    // the rest are vocabulary (7,000). The two conditions never overlap.
    const char* type = i % 5 == 0 ? "kanji" : i % 10 == 1 ? "kana_vocabulary" : "vocabulary";
    // ?1 fills both subject_id and assignment_id with i + 1; srs_stage cycles 0 to 9.
    YARNO_TRY(subject.bind_all(i + 1, type, lines[static_cast<std::size_t>(i)], i % 10, ago(3'600 + i)));
    YARNO_TRY(subject.run());
  }
  YARNO_TRY_ASSIGN(auto assignment, c.prepare(
      "INSERT INTO wanikani_assignments(uid,external_assignment_id,source,characters,meaning,reading,available_at) "
      "VALUES(?1,?2,'official','字','meaning','じ',?3)"));
  // 300 official assignments with external ids 1 to 300, available from two hours ago onward.
  for (int i = 0; i < 300; ++i) {
    YARNO_TRY(assignment.reset());
    YARNO_TRY(assignment.bind_all(new_uid_v7(), i + 1, ago(7'200 - i * 30)));
    YARNO_TRY(assignment.run());
  }
  // Answers spread over the year, newest first: two thirds own cards, one third WaniKani.
  YARNO_TRY_ASSIGN(auto event, c.prepare(
      "INSERT INTO activity_events(uid,event_type,scheduling_owner,subject_uid,occurred_at,properties_json) "
      "VALUES(?1,?2,?3,NULL,?4,?5)"));
  const char* ratings[] = {"again", "hard", "good", "good", "easy"};
  // Integer kYear / 100,000 is 315, so event i is 315 * i seconds old, and the oldest (i = 99,999)
  // is 31,499,685 s, just under a year. i % 3 != 0 gives 66,667 own-card reviews; every seventh
  // WaniKani answer is wrong.
  for (int i = 0; i < 100'000; ++i) {
    YARNO_TRY(event.reset());
    const bool native = i % 3 != 0;
    const std::string properties =
        native ? std::string(R"({"rating":")") + ratings[i % 5] + "\"}"
               : R"({"assignmentId":)" + std::to_string(1'000 + i) + R"(,"correct":)" +
                     (i % 7 == 0 ? "false" : "true") + "}";
    YARNO_TRY(event.bind_all(new_uid_v7(), native ? "native_review" : "wanikani_review_submitted",
                             native ? "native_fsrs" : "wanikani", ago(i * (kYear / 100'000)), properties));
    YARNO_TRY(event.run());
  }
  // Episodes of ten series, one context row per watching segment.
  std::vector<std::pair<std::string, std::string>> episodes;  // (series uid, episode uid)
  // 10 series of 24 episodes each; episode e of series s sits at index s * 24 + e - 1 in episodes.
  for (int s = 0; s < 10; ++s) {
    const std::string series = new_uid_v7();
    YARNO_TRY(c.execute("INSERT INTO anime_series(uid,display_title,language_code,created_at,updated_at) "
                        "VALUES(?1,?2,'ja',?3,?3)", series, kSeries[s], ago(kYear)));
    for (int e = 1; e <= 24; ++e) {
      const std::string episode = new_uid_v7();
      YARNO_TRY(c.execute("INSERT INTO anime_episodes(uid,series_uid,season_number,episode_number,episode_kind,"
                          "language_code,created_at,updated_at) VALUES(?1,?2,1,?3,'regular','ja',?4,?4)",
                          episode, series, std::to_string(e), ago(kYear)));
      episodes.emplace_back(series, episode);
    }
  }
  YARNO_TRY_ASSIGN(auto segment, c.prepare(
      "INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,language_code) VALUES(?1,?2,?3,?4,'ja')"));
  YARNO_TRY_ASSIGN(auto context, c.prepare(
      "INSERT INTO study_time_segment_anime_context(segment_uid,anime_series_uid,anime_episode_uid,series_title,"
      "episode_title,season_number,episode_number,episode_kind,created_at) VALUES(?1,?2,?3,?4,?5,1,?6,'regular',?7)"));
  // Integer kYear / 7,000 is 4,505, so segment i ends 4,505 * i + 60 s ago. The first 5,000 are
  // 1,420 s watching segments; the rest are 600 s, alternating odd wanikani and even yarnoCards.
  for (int i = 0; i < 7'000; ++i) {
    const std::string uid = new_uid_v7();
    const std::int64_t end = static_cast<std::int64_t>(i) * (kYear / 7'000) + 60;
    const bool watching = i < 5'000;
    YARNO_TRY(segment.reset());
    YARNO_TRY(segment.bind_all(uid, watching ? "immersion" : i % 2 ? "wanikani" : "yarnoCards",
                               ago(end + (watching ? 1'420 : 600)), ago(end)));
    YARNO_TRY(segment.run());
    if (!watching) continue;
    // The series index and episode number are derived from the same index i % 240. For example, i
    // = 250 gives index 10, series 0 and episode 11, matching the pair stored there.
    const auto& [series, episode] = episodes[static_cast<std::size_t>(i) % episodes.size()];
    const int s = static_cast<int>((static_cast<std::size_t>(i) % episodes.size()) / 24);
    const int number = static_cast<int>(static_cast<std::size_t>(i) % 24) + 1;
    YARNO_TRY(context.reset());
    YARNO_TRY(context.bind_all(uid, series, episode, kSeries[s],
                               "[SubsPlease] " + std::string(kSeries[s]) + " - " + std::to_string(number) + " (1080p)",
                               std::to_string(number), ago(end)));
    YARNO_TRY(context.run());
  }
  return {};
}

// The app's command path over a private data folder holding a year of study.
struct App {
  // A unique folder name, so runs do not share data.
  fs::path folder = fs::temp_directory_path() / ("yarno-statistics-bench-" + new_uid_v4());
  asio::io_context io;
  std::shared_ptr<State> state = std::make_shared<State>();
  std::optional<Dispatcher> dispatcher;
  std::shared_ptr<TextResponder> responder = std::make_shared<TextResponder>();
  bool seeded = false;

  App() {
    fs::create_directories(folder / "card-media");
    state->database = database::Database::open(folder / "yarno.sqlite3").value();
    state->card_media_dir = folder / "card-media";
    const UtcTime now = utc_now();
    // All seeding runs in one transaction; if any step fails, seeded is false. The dispatcher is
    // still built.
    seeded = state->database->in_transaction([now](database::Connection& c) { return seed_year(c, now); }).ok();
    dispatcher.emplace(make_dispatcher(
        io.get_executor(),
        CommandServices{{state, nullptr, nullptr}, std::make_shared<InMemoryPreferenceStore>(),
                        std::make_shared<SystemClock>(), nullptr}));
  }
  // The App's hold on the state is dropped before the folder is removed.
  ~App() {
    state.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Runs the bridge path on this thread. The returned reference stays valid only until the next
  // send.
  const std::string& send(const std::string& body) {
    const int before = responder->answers;
    deliver_message(*dispatcher, body, "yarno://app/index.html", "main", kAppConfig, responder);
    // Restart is needed because io stops once it runs out of work, and after that run_one returns
    // at once without running anything.
    io.restart();
    while (responder->answers == before) io.run_one();
    return responder->last;
  }
};

// One App, built on first use and shared by all three benchmarks, so the seeding is never timed.
App& year_of_study() {
  static App app;
  return app;
}

// An iteration is the whole path from message text to reply text. A reply without an "ok" key ends
// the run, with the reply as the error.
void run_command(benchmark::State& state, const char* body) {
  App& app = year_of_study();
  if (!app.seeded) {
    state.SkipWithError("seeding failed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string& reply = app.send(body);
    if (reply.find("\"ok\"") == std::string::npos) {
      state.SkipWithError(reply.c_str());
      break;
    }
    bytes = reply.size();
  }
  // The size of the last reply.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_StatisticsYearOfStudy(benchmark::State& state) { run_command(state, R"({"cmd":"get_statistics","args":{}})"); }
BENCHMARK(BM_StatisticsYearOfStudy)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DashboardYearOfStudy(benchmark::State& state) { run_command(state, R"({"cmd":"get_dashboard","args":{}})"); }
BENCHMARK(BM_DashboardYearOfStudy)->Iterations(50)->Unit(benchmark::kMillisecond);

// The statistics store alone, under the lock, with no bridge around it.
void BM_StatisticsStoreYearOfStudy(benchmark::State& state) {
  App& app = year_of_study();
  // Calls the store directly, without checking seeded.
  for (auto _ : state) benchmark::DoNotOptimize(database::statistics(*app.state->database, utc_now()));
}
BENCHMARK(BM_StatisticsStoreYearOfStudy)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
