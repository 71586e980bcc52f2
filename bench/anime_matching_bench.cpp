// Cost of one import preview's matching: group 24 chosen files, then rank 50 search results
// against the first group.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "integrations/anime_matching/grouping.hpp"
#include "integrations/anime_matching/ranking.hpp"

namespace {

using namespace yarno;
using namespace yarno::integrations;

// Twenty-four inputs named like one release series, episodes 01 to 24, all sharing the same two
// folder parts.
std::vector<anime_matching::AnimeMatchFileInput> release_files() {
  std::vector<anime_matching::AnimeMatchFileInput> files;
  for (int episode = 1; episode <= 24; ++episode) {
    auto name = fmt::format("[SubsPlease] Sousou no Frieren - {:02} (1080p) [A1B2C3D4].mkv", episode);
    files.push_back(*anime_matching::AnimeMatchFileInput::create(name, {"Anime", "Sousou no Frieren"}));
  }
  return files;
}

// Fifty candidates cycling five titles with suffix i / 5 (0 to 9). Every seventh from 0 is a
// movie, eight in all.
std::vector<anime::MediaCandidate> search_results() {
  std::vector<anime::MediaCandidate> candidates;
  const char* titles[] = {"Sousou no Frieren", "Sousou no Frieren 2nd Season", "Frieren: Beyond Journey's End",
                          "Sousou no Frieren: Mini Anime", "Frieren Specials"};
  for (int i = 0; i < 50; ++i) {
    anime::MediaCandidate candidate;
    candidate.provider_media_id = std::to_string(154587 + i);
    candidate.title = *anime::MediaTitle::create(fmt::format("{} {}", titles[i % 5], i / 5), std::nullopt,
                                                 std::nullopt);
    candidate.episode_count = 28;
    candidate.format = i % 7 == 0 ? anime::MediaFormat::movie : anime::MediaFormat::tv;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

void BM_GroupFilesAndRankCandidates(benchmark::State& state) {
  const auto files = release_files();
  const auto candidates = search_results();
  for (auto _ : state) {
    // Grouping runs inside the loop, so each iteration times both steps, and only the first group
    // is ranked.
    auto groups = anime_matching::group_media_files(files);
    // A failed or empty grouping leaves no group to rank, so the loop ends after reporting it.
    if (!groups.ok() || groups->empty()) {
      state.SkipWithError("grouping failed");
      break;
    }
    auto proposals = anime_matching::rank_candidates(groups->front(), candidates);
    benchmark::DoNotOptimize(proposals);
  }
}
BENCHMARK(BM_GroupFilesAndRankCandidates)->Unit(benchmark::kMicrosecond);

}  // namespace
