// Storing a large WaniKani sync in one transaction on a database file: 10,000 due assignments
// with their rich help, a 30,000-subject catalogue (6,000 of them vocabulary) and 50 study
// materials, over 10,000 own cards of which 300 match a vocabulary subject. The database lock
// is held for the whole call, so `lock_held_ms` is the time another command would wait.
// Target: under 1 s (about 25 µs per stored row). BM_StoreWaniKaniSyncAgain stores the same
// sync once more, when every mastery observation already exists.
//   build/bench/yarno_bench --benchmark_filter=StoreWaniKaniSync

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "core/uuid.hpp"
#include "database/native_cards.hpp"
#include "database/wanikani_sync.hpp"
#include "integrations/wanikani/provider/gateway.hpp"

namespace {

using namespace yarno;
namespace wk = integrations::wanikani::provider;
namespace fs = std::filesystem;

constexpr int kDue = 10'000;
constexpr int kCatalog = 30'000;
constexpr int kVocabulary = 6'000;
constexpr int kCards = 10'000;
// kVocabulary / kMatching is 20, so matching card i targets vocabulary subject 20 * i, from 0 up
// to 5,980, all inside the vocabulary part of the catalogue.
constexpr int kMatching = 300;

struct Word {
  const char* characters;
  const char* reading;
  const char* meaning;
};
constexpr Word kWords[] = {
    {"一つ", "ひとつ", "One Thing"},   {"大人", "おとな", "Adult"},     {"人口", "じんこう", "Population"},
    {"天才", "てんさい", "Genius"},     {"自分", "じぶん", "Oneself"},   {"世界", "せかい", "World"},
    {"約束", "やくそく", "Promise"},    {"必要", "ひつよう", "Necessary"}, {"勉強", "べんきょう", "Study"},
    {"電車", "でんしゃ", "Train"},      {"残念", "ざんねん", "Unfortunate"}, {"経験", "けいけん", "Experience"},
};
// Twelve words; subject i takes word i % 12.
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The word of vocabulary subject `i`: distinct characters per subject.
std::string characters_of(int i) { return std::string(kWords[i % kWordCount].characters) + std::to_string(i); }

// Builds a three-part mnemonic whose middle part is the word's meaning tagged as vocabulary.
wk::Segments mnemonic(const Word& w) {
  wk::Segments out;
  wk::push_segment(out, "text", "The kanji you already know sits at the front of this word. Put them together and ");
  wk::push_segment(out, "vocabulary", w.meaning);
  wk::push_segment(out, "text", " is what you get; picture a huge sign reading it while everyone nods.");
  return out;
}

// Due item i: every third one is kanji, the rest vocabulary, and available_at's hour is i % 10, so
// i = 13 gives hour 03.
wk::OfficialItem due(int i) {
  const Word& w = kWords[i % kWordCount];
  wk::OfficialItem item;
  // Due ids start at 50,000,000 and 100,000 while catalogue ids start at 60,000,000 and 200,000,
  // so the two lists never share an assignment or subject.
  item.assignment_id = 50'000'000 + static_cast<std::uint64_t>(i);
  item.subject_id = 100'000 + static_cast<std::uint64_t>(i);
  item.subject_type = i % 3 == 0 ? "kanji" : "vocabulary";
  item.characters = characters_of(i);
  item.meanings = {w.meaning, std::string(w.meaning) + " (alt)"};
  item.auxiliary_whitelist = {"Thing"};
  item.level = static_cast<std::uint8_t>(1 + i % 60);
  item.parts_of_speech = {"noun", "suru verb"};
  item.meaning_mnemonic_segments = mnemonic(w);
  item.meaning_mnemonic = "The kanji you already know sits at the front of this word.";
  item.reading_mnemonic = "Say it out loud a few times.";
  item.reading_mnemonic_segments = {{"text", "Say "}, {"reading", w.reading}, {"text", " out loud a few times."}};
  item.meaning_hint_segments = {{"text", "Think of the sign."}};
  item.readings = {w.reading};
  item.reading_groups = {{"reading", "Reading", {w.reading}}};
  item.pronunciation_audio = wk::PronunciationAudio{
      "https://files.wanikani.com/" + std::to_string(i) + ".mp3", "audio/mpeg"};
  item.available_at = "2026-03-01T0" + std::to_string(i % 10) + ":00:00+00:00";
  item.requires_reading = true;
  return item;
}

wk::WaniKaniCatalogItem catalog(int i) {
  const Word& w = kWords[i % kWordCount];
  wk::WaniKaniCatalogItem item;
  item.assignment_id = 60'000'000 + static_cast<std::uint64_t>(i);
  item.subject_id = 200'000 + static_cast<std::uint64_t>(i);
  // Items below kVocabulary are vocabulary; from there on, even i gives kanji and odd i radical.
  item.subject_type = i < kVocabulary ? "vocabulary" : (i % 2 == 0 ? "kanji" : "radical");
  item.characters = characters_of(i);
  item.meanings = {w.meaning};
  item.readings = {w.reading};
  // SRS stage cycles 1 to 9.
  item.srs_stage = static_cast<std::uint8_t>(1 + i % 9);
  item.available_at = "2026-03-02T10:00:00+00:00";
  item.unlocked_at = "2025-01-01T10:00:00+00:00";
  item.started_at = "2025-01-02T10:00:00+00:00";
  return item;
}

struct Fixture {
  fs::path folder = fs::temp_directory_path() / ("yarno-wanikani-store-bench-" + new_uid_v4());
  std::shared_ptr<database::Database> database;
  wk::OfficialSync sync;

  // The cards and the whole sync are built here, before the benchmark loop, so none of it is
  // timed.
  Fixture() {
    fs::create_directories(folder);
    database = *database::Database::open(folder / "yarno.sqlite3");
    std::vector<database::NativeCardInput> cards;
    for (int i = 0; i < kCards; ++i) {
      // The first kMatching cards ask vocabulary subjects with their reading and meaning.
      const Word& w = kWords[i % kWordCount];
      if (i < kMatching) {
        // The characters equal characters_of of subject 20 * i, which the catalogue item of that
        // index also uses, so card 1 carries the characters of catalogue item 20.
        cards.push_back({characters_of(i * (kVocabulary / kMatching)), w.reading, w.meaning, std::nullopt, {}});
      } else {
        cards.push_back({"カード" + std::to_string(i), "かーど", "card " + std::to_string(i), std::nullopt, {}});
      }
    }
    // The matching cards' words come from kWords by subject number, not card number.
    for (int i = 0; i < kMatching; ++i) {
      const int subject = i * (kVocabulary / kMatching);
      // Card 1, for example, takes kWords[20 % 12], that is kWords[8], matching catalogue item
      // 20's reading and meaning.
      cards[static_cast<std::size_t>(i)].reading = kWords[subject % kWordCount].reading;
      cards[static_cast<std::size_t>(i)].answer = kWords[subject % kWordCount].meaning;
    }
    (void)database::create_native_cards(*database, cards, UtcTime(std::chrono::seconds(1'700'000'000)));
    for (int i = 0; i < kDue; ++i) sync.due.push_back(due(i));
    for (int i = 0; i < kCatalog; ++i) sync.catalog.push_back(catalog(i));
    for (int i = 0; i < 50; ++i)
      sync.study_materials.push_back({900'000 + static_cast<std::uint64_t>(i), 100'000 + static_cast<std::uint64_t>(i),
                                      "vocabulary", {"a synonym"}, false, "2026-02-28T10:00:00+00:00"});
    sync.study_materials_cursor = "2026-02-28T10:00:00+00:00";
  }
  ~Fixture() {
    // Closing the database before removing the folder; errors are ignored so the destructor does
    // not throw.
    database.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void run(benchmark::State& state, bool again) {
  Fixture fixture;
  auto now = UtcTime(std::chrono::seconds(1'772'359'200));
  // For the repeat case, one untimed store first, so every timed call meets rows and observations
  // that already exist.
  if (again) (void)database::sync_wanikani(*fixture.database, fixture.sync, now);
  double longest_ms = 0;
  for (auto _ : state) {
    // Each call is 60 seconds later than the one before, so no two stores share a time.
    now += std::chrono::seconds(60);
    // Timed separately from the benchmark clock so the longest single call can be reported as
    // lock_held_ms.
    const auto start = std::chrono::steady_clock::now();
    auto receipt = database::sync_wanikani(*fixture.database, fixture.sync, now);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    longest_ms = std::max(longest_ms, ms);
    if (!receipt.ok()) state.SkipWithError("sync failed");
  }
  const std::int64_t observations = [&] {
    std::int64_t n = 0;
    (void)fixture.database->with_connection([&](database::Connection& c) -> Status {
      auto q = c.prepare("SELECT count(*) FROM native_wanikani_mastery_observations");
      // On a failed prepare or step the count stays 0.
      if (q.ok() && q->step_row().ok()) n = q->column_int(0).value_or(0);
      return {};
    });
    return n;
  }();
  state.counters["lock_held_ms"] = longest_ms;
  state.counters["observations"] = static_cast<double>(observations);
  // 10,000 due plus 30,000 catalogue plus 50 materials: 40,050 rows per call.
  state.counters["rows"] = kDue + kCatalog + 50;
}

void BM_StoreWaniKaniSync(benchmark::State& state) { run(state, false); }
void BM_StoreWaniKaniSyncAgain(benchmark::State& state) { run(state, true); }

// One iteration only: a second call would already be the repeat that BM_StoreWaniKaniSyncAgain
// measures.
BENCHMARK(BM_StoreWaniKaniSync)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StoreWaniKaniSyncAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
