/*
 * Times the JSON work behind two canned AniList GraphQL answers, a 20-entry media search and a
 * 25-character page: strict parsing alone, then parsing plus the typed decode into candidates or a
 * character page. Each answer is built once per benchmark before its loop, so only parsing and
 * decoding are timed. The decode benchmarks check the entry counts and skip when an answer is
 * refused. The search benchmarks report bytes processed, so throughput can be compared across both
 * steps.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.hpp"
#include "integrations/anilist/schema/characters.hpp"
#include "integrations/anilist/schema/envelope.hpp"
#include "integrations/anilist/schema/media.hpp"

namespace {

using namespace yarno;
using namespace yarno::integrations::anilist::schema;

// Concatenates count copies: repeat("ab", 3) gives "ababab", and a count of 0 gives an empty
// string.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A search answer of 20 entries with long titles, padded with the synonyms AniList may add,
// to just under 64 KiB.
std::string search_answer() {
  Json media = Json::array();
  // Ids run from 154587 to 154606, one per entry, with long repeated title and synonym text adding
  // size.
  for (int i = 0; i < 20; ++i) {
    media.push_back(Json{
        {"id", 154587 + i},
        {"title",
         {{"romaji", "Sousou no Frieren " + repeat("Dai Ni Ki ", 18)},
          {"english", "Frieren: Beyond Journey's End " + repeat("Season 2 ", 18)},
          {"native", "葬送のフリーレン" + repeat("第2期", 60)}}},
        {"format", "TV"},
        {"episodes", 28},
        {"isAdult", false},
        {"coverImage",
         {{"large", "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-n1fmjRv4JQUd.jpg"},
          {"medium", "https://s4.anilist.co/file/anilistcdn/media/anime/cover/medium/bx154587-n1fmjRv4JQUd.jpg"}}},
        {"synonyms", Json::array({repeat("Frieren at the Funeral ", 86)})}});
  }
  return json::write(Json{{"data", {{"Page", {{"media", media}}}}}});
}

std::string characters_answer() {
  Json edges = Json::array();
  for (int i = 0; i < 25; ++i) {
    // The first three edges are MAIN and the other 22 are SUPPORTING.
    edges.push_back(Json{{"role", i < 3 ? "MAIN" : "SUPPORTING"},
                         {"node",
                          {{"id", 176754 + i},
                           {"name",
                            {{"full", "Character " + std::to_string(i)},
                             {"native", "フリーレン" + std::to_string(i)},
                             {"alternative", Json::array({"Frieren the Slayer", "The Mage", "FRIEREN THE SLAYER"})}}}}}});
  }
  return json::write(Json{{"data",
                           {{"Media",
                             {{"id", 154587},
                              {"isAdult", false},
                              {"characters",
                               {{"pageInfo", {{"currentPage", 1}, {"hasNextPage", true}}}, {"edges", edges}}}}}}}});
}

void BM_AniListStrictParseSearchAnswer(benchmark::State& state) {
  std::string text = search_answer();
  // The answer's length is recorded as a counter, so it shows beside the timings.
  state.counters["answer_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(json::parse_strict(text));
  // Bytes processed is iterations times answer size, so the report shows parse throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AniListStrictParseSearchAnswer);

void BM_AniListDecodeSearchAnswer(benchmark::State& state) {
  std::string text = search_answer();
  for (auto _ : state) {
    auto parsed = json::parse_strict(text);
    // Each iteration parses afresh, so this timing minus the strict-parse timing gives the
    // decode's own cost.
    auto envelope = GraphQlResponse<SearchData>::decode(*parsed);
    auto candidates = search_media(std::move(*envelope->data));
    if (!candidates.ok() || candidates->size() != 20) state.SkipWithError("search answer refused");
    benchmark::DoNotOptimize(candidates);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AniListDecodeSearchAnswer);

void BM_AniListStrictParseCharactersPage(benchmark::State& state) {
  std::string text = characters_answer();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse_strict(text));
}
BENCHMARK(BM_AniListStrictParseCharactersPage);

void BM_AniListDecodeCharactersPage(benchmark::State& state) {
  std::string text = characters_answer();
  for (auto _ : state) {
    auto parsed = json::parse_strict(text);
    auto envelope = GraphQlResponse<CharactersData>::decode(*parsed);
    // Passes the media id and page number that the canned answer carries.
    auto page = character_page(std::move(*envelope->data), 154587, 1);
    if (!page.ok() || page->characters.size() != 25) state.SkipWithError("characters page refused");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_AniListDecodeCharactersPage);

}  // namespace
