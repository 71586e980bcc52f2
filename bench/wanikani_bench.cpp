/*
 * Measures how fast one page of 1,000 vocabulary subjects is read: the page is built once as JSON
 * and written to text, then each timed iteration strictly parses that text and passes every
 * element to parse_subject. The elements differ only in id and level, so each costs about the
 * same. Throughput is reported in subjects, 1,000 per iteration.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.hpp"
#include "integrations/wanikani/provider/subjects.hpp"

namespace {

using namespace yarno;
using namespace yarno::integrations::wanikani::provider;

// A page of 1,000 vocabulary subjects of the size WaniKani sends.
Json subject_page() {
  Json page = Json::array();
  for (int i = 0; i < 1000; ++i) {
    // Ids run 2,000 to 2,999 and the level cycles 1 to 60, so i = 61 gives level 2.
    page.push_back(Json{
        {"id", 2000 + i},
        {"object", "vocabulary"},
        {"data",
         {{"characters", "一つ"},
          {"level", 1 + i % 60},
          {"meanings", Json::array({{{"meaning", "One Thing"}, {"primary", true}, {"accepted_answer", true}}})},
          {"auxiliary_meanings", Json::array({{{"meaning", "1 Thing"}, {"type", "whitelist"}}})},
          {"parts_of_speech", Json::array({"numeral", "noun"})},
          {"readings", Json::array({{{"primary", true}, {"reading", "ひとつ"}, {"accepted_answer", true}}})},
          {"meaning_mnemonic",
           "This word consists of kanji with hiragana attached. Because the hiragana ends with an <ja>つ</ja> sound, "
           "you know this word is going to use the kun'yomi reading. Here it is <vocabulary>one thing</vocabulary>."},
          {"meaning_hint", "Think of the <kanji>one</kanji> thing you would keep."},
          {"reading_mnemonic", "Since this word is made of the kanji for <kanji>one</kanji>, you read it <reading>ひとつ</reading>."},
          {"reading_hint", nullptr},
          {"pronunciation_audios",
           Json::array({{{"url", "https://files.wanikani.com/a"}, {"content_type", "audio/ogg"}},
                        {{"url", "https://files.wanikani.com/b"}, {"content_type", "audio/mpeg"}}})}}}});
  }
  return page;
}

void BM_ParseSubjectPage(benchmark::State& state) {
  // Parse the page text too, as the sync does for every page it receives.
  const std::string text = json::write(subject_page());
  for (auto _ : state) {
    auto page = json::parse_strict(text);
    for (const auto& resource : *page) {
      auto subject = parse_subject(resource);
      // Keeps the compiler from dropping the otherwise unused parse.
      benchmark::DoNotOptimize(subject);
    }
  }
  // Counts subjects, not pages: 50 iterations report 50,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}
BENCHMARK(BM_ParseSubjectPage)->Unit(benchmark::kMillisecond);

}  // namespace
