#pragma once
// The matching step of an import preview: one search per title group, one after the other,
// each group's candidates ranked, the best five of all groups kept. A search that fails makes
// the whole preview offline: no proposals at all rather than the proposals of some groups.

#include <functional>
#include <vector>

#include "core/result.hpp"
#include "integrations/anime/media_candidate.hpp"
#include "integrations/anime/media_search_query.hpp"
#include "integrations/anime_matching/grouping.hpp"
#include "integrations/anime_matching/ranking.hpp"

namespace yarno::integrations::anime_matching {

inline constexpr std::size_t kMaxProposals = 5;

// Answers the candidates of one search text, or fails (any error: no network, refused, bad
// answer). Called from the thread that runs `propose_matches`.
using CandidateSearch = std::function<Result<std::vector<anime::MediaCandidate>>(const anime::MediaSearchQuery&)>;

struct MatchOutcome {
  std::vector<AnimeMatchProposal> proposals;  // at most 5, best first
  bool offline = false;
};

// Sorts proposals of several groups: score descending, then provider media id ascending by
// bytes (a prefix first); stable. Keeps the first five.
void order_proposals(std::vector<AnimeMatchProposal>& proposals);

// The groups' searches in group order, each after the previous one answered; the first failed
// search ends it with no proposals and `offline` set. Never fails. Blocking as long as the
// searches are.
MatchOutcome propose_matches(const CandidateSearch& search, const std::vector<AnimeSearchGroup>& groups);

}  // namespace yarno::integrations::anime_matching
