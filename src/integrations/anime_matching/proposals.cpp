/*
 * Merges per-group rankings into one list: propose_matches runs each group's search in order and
 * appends rank_candidates' output, then order_proposals sorts everything and cuts it to five.
 */
#include "integrations/anime_matching/proposals.hpp"

#include <algorithm>

namespace yarno::integrations::anime_matching {

void order_proposals(std::vector<AnimeMatchProposal>& proposals) {
  std::stable_sort(proposals.begin(), proposals.end(), [](const AnimeMatchProposal& a, const AnimeMatchProposal& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.provider_media_id < b.provider_media_id;
  });
  if (proposals.size() > kMaxProposals) proposals.resize(kMaxProposals);
}

MatchOutcome propose_matches(const CandidateSearch& search, const std::vector<AnimeSearchGroup>& groups) {
  MatchOutcome outcome;
  for (const AnimeSearchGroup& group : groups) {
    auto candidates = search(group.query);
    // A failed search discards the proposals already gathered from earlier groups.
    if (!candidates.ok()) return MatchOutcome{{}, true};
    for (auto& proposal : rank_candidates(group, *candidates)) outcome.proposals.push_back(std::move(proposal));
  }
  order_proposals(outcome.proposals);
  return outcome;
}

}  // namespace yarno::integrations::anime_matching
