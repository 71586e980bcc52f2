/*
 * Benchmarks the word path of a subtitle session: ranking its words, analysing lines alone,
 * building the styled playback overlay, and loading the word-state index. session_cues builds cues
 * from the shared anime lines, and srt_of renders them as SRT text so they can be paired with an
 * episode. store_with_cards fills an in-memory database whose first cards carry the episode's
 * words and whose remaining cards match no episode word. Every due and creation time is an offset
 * from the fixed kNow, so the stores are alike in every run.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "anime_lines.hpp"
#include "core/uuid.hpp"
#include "database/episode_word_ranking.hpp"
#include "database/episodes.hpp"
#include "database/playback_overlay.hpp"
#include "database/subtitle_sessions.hpp"
#include "database/word_states.hpp"
#include "line_analysis/analysis.hpp"

namespace {

using namespace std::chrono_literals;
using yarno::database::Connection;
using yarno::database::Database;

const yarno::UtcTime kNow{std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + 12h};

// Cues last 1500 ms and start every 2000 ms from 1000 ms. Cue 0 spans 1000–2500 and cue 1 spans
// 3000–4500, leaving a 500 ms gap between cues.
std::vector<yarno::database::SubtitleCuePresentation> session_cues(std::size_t count) {
  std::vector<yarno::database::SubtitleCuePresentation> cues;
  std::uint64_t start = 1000;
  for (auto& line : yarno::bench::anime_lines(count)) {
    cues.push_back({std::move(line), start, start + 1500});
    start += 2000;
  }
  return cues;
}

std::string srt_of(const std::vector<yarno::database::SubtitleCuePresentation>& cues) {
  std::string out;
  // Formats milliseconds as HH:MM:SS,mmm. For example, 3,723,004 ms gives 1 h, 62%60=2 min,
  // 3723%60=3 s and 4 ms, which is "01:02:03,004".
  auto stamp = [](std::uint64_t ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu,%03llu", static_cast<unsigned long long>(ms / 3'600'000),
                  static_cast<unsigned long long>(ms / 60'000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return std::string(buffer);
  };
  // Cues are numbered from 1, and each block ends with a blank line, as SRT expects.
  for (std::size_t i = 0; i < cues.size(); ++i)
    out += std::to_string(i + 1) + "\n" + stamp(cues[i].start_ms) + " --> " + stamp(cues[i].end_ms) + "\n" +
           cues[i].text + "\n\n";
  return out;
}

// A store with 10,000 active native cards: every word of the episode has one, the rest are
// words of no episode; a few hundred official WaniKani assignments and imported notes.
std::shared_ptr<Database> store_with_cards(const std::vector<std::string>& episode_words) {
  auto database = Database::open_in_memory().value();
  // All 11,000 inserts run in one transaction.
  auto status = database->in_transaction([&](Connection& connection) -> yarno::Status {
    // One prepared statement is reset and rebound for each of the 10,000 cards.
    YARNO_TRY_ASSIGN(auto card, connection.prepare("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at) "
                                                   "VALUES(?1,?2,?3,'meaning',?4,?5)"));
    for (std::size_t i = 0; i < 10'000; ++i) {
      // Only the first 10,000 episode words can get a card. Later cards get prompts 語i, where i is
      // the card index.
      std::string prompt = i < episode_words.size() ? episode_words[i] : "語" + std::to_string(i);
      YARNO_TRY(card.reset());
      // due_at is kNow plus (i%96 − 48) hours, which spreads cards from 48 h before kNow to 47 h
      // after it. For example, i=0 is due at −48 h and i=50 at +2 h.
      YARNO_TRY(card.bind_all(yarno::new_uid_v7(), prompt, "よみ" + std::to_string(i),
                              yarno::format_rfc3339(kNow + std::chrono::hours(static_cast<long>(i % 96) - 48)),
                              yarno::format_rfc3339(kNow - 24h)));
      YARNO_TRY(card.run());
    }
    // The assignment characters 語(7i) and note expressions 語(11i) match a card prompt only where
    // that number is at least the count of episode words.
    for (std::size_t i = 0; i < 500; ++i) {
      YARNO_TRY(connection.execute("INSERT INTO wanikani_assignments(uid,source,characters,meaning,reading,available_at) "
                                   "VALUES(?1,'official',?2,'m','r',?3)",
                                   yarno::new_uid_v7(), "語" + std::to_string(i * 7), yarno::format_rfc3339(kNow)));
      YARNO_TRY(connection.execute("INSERT INTO imported_notes(uid,source,expression,reading,meaning,created_at) "
                                   "VALUES(?1,'anki_tsv',?2,'',?3,?4)",
                                   yarno::new_uid_v7(), "語" + std::to_string(i * 11), "m" + std::to_string(i),
                                   yarno::format_rfc3339(kNow)));
    }
    return {};
  });
  // Any failed insert yields nullptr, which the benchmarks turn into a skipped run.
  if (!status.ok()) return nullptr;
  return database;
}

// Ranking a whole session's words. Targets: a typical 400-cue session under 50 ms, the
// largest 10,000-cue session under 1 s.
void BM_RankEpisodeWords(benchmark::State& state) {
  auto cues = session_cues(static_cast<std::size_t>(state.range(0)));
  // One untimed ranking checks that ranking works before the loop starts.
  if (!yarno::database::rank_episode_words(cues).ok()) {
    state.SkipWithError("ranking failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(yarno::database::rank_episode_words(cues));
  // Items are cues, so the reported rate is cues ranked per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RankEpisodeWords)->Arg(400)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The line analysis alone over the same 10,000 lines, for comparison with the ranking.
void BM_AnalyzeTenThousandLines(benchmark::State& state) {
  auto cues = session_cues(10'000);
  for (auto _ : state)
    for (const auto& cue : cues) benchmark::DoNotOptimize(yarno::line_analysis::analyze_line(cue.text, "bench"));
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_AnalyzeTenThousandLines)->Unit(benchmark::kMillisecond);

// The styled overlay cues of an 800-cue session over a store of 10,000 cards. Target: under 300 ms.
void BM_SubtitleCuesForPlayback(benchmark::State& state) {
  auto cues = session_cues(800);
  // The ranked normalised words become the first card prompts, so every word of the session has a
  // card.
  auto ranked = yarno::database::rank_episode_words(cues);
  std::vector<std::string> words;
  for (const auto& word : *ranked) words.push_back(word.normalized);
  auto database = store_with_cards(words);
  if (!database) {
    state.SkipWithError("store setup failed");
    return;
  }
  auto episode = yarno::database::create_episode(*database, "Bench 01", "/videos/bench-01.mkv", kNow).value();
  // FirstPairing creates the session whose uid is read back from the episode below.
  if (!yarno::database::write_episode_subtitles(*database, episode, "/subs/bench-01.srt", srt_of(cues), kNow,
                                                yarno::database::SubtitleWrite::FirstPairing)
           .ok()) {
    state.SkipWithError("pairing failed");
    return;
  }
  auto session = *yarno::database::episode(*database, episode).value().session_uid;
  for (auto _ : state) {
    // Each iteration rebuilds the whole styled overlay at kNow.
    auto styled = yarno::database::subtitle_cues_for_playback(*database, session, kNow);
    if (!styled.ok()) state.SkipWithError("overlay failed");
    benchmark::DoNotOptimize(styled);
  }
}
BENCHMARK(BM_SubtitleCuesForPlayback)->Unit(benchmark::kMillisecond);

// Loading the word-state index for 10,000 words against 10,000 cards. Target: under 100 ms.
void BM_WordStateIndexLoad(benchmark::State& state) {
  std::vector<std::string> words;
  // Words are 語0, 語2, up to 語19998. Against the card prompts 語0 to 語9999, the 5,000 even numbers
  // up to 9998 match and the other 5,000 do not.
  for (std::size_t i = 0; i < 10'000; ++i) words.push_back("語" + std::to_string(i * 2));
  auto database = store_with_cards({});
  if (!database) {
    state.SkipWithError("store setup failed");
    return;
  }
  // A new uid that no stored session row has.
  const std::string session = yarno::new_uid_v7();
  for (auto _ : state) {
    auto index = database->with_connection([&](Connection& connection) {
      return yarno::database::EpisodeWordStateIndex::load(connection, session, words);
    });
    if (!index.ok()) state.SkipWithError("index load failed");
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_WordStateIndexLoad)->Unit(benchmark::kMillisecond);

}  // namespace
