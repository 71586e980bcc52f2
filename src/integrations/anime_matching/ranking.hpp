#pragma once
// Scores the AniList candidates of one title group and keeps the five best as proposals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/anime/media_candidate.hpp"
#include "integrations/anime_matching/grouping.hpp"

namespace yarno::integrations::anime_matching {

// In the order in which scoring adds them.
enum class MatchEvidenceKind {
  title_exact,            // base score 55
  title_fuzzy,            // base score: the title score, 29 to 50
  folder_context,         // +4
  season_or_part,         // +4
  episode_within_bounds,  // +12
  episode_absolute,       // +4
  format_compatible,      // +10
};

struct MatchEvidence {
  MatchEvidenceKind kind;
  std::uint8_t value = 0;  // the title score, for title_fuzzy only

  friend bool operator==(const MatchEvidence&, const MatchEvidence&) = default;
};

enum class MatchTier : std::uint8_t { low = 0, medium = 1, high = 2 };

std::string_view match_tier_text(MatchTier tier);

struct AnimeMatchProposal {
  std::string provider_media_id;
  anime::MediaTitle titles;
  std::vector<MatchEvidence> evidence;
  std::optional<anime::CoverImageUrl> cover_image_url;
  std::optional<std::uint32_t> episode_count;
  anime::MediaFormat format = anime::MediaFormat::none;
  MatchTier tier = MatchTier::low;
  std::uint8_t score = 0;  // 55 to 100
};

// Appends `text` unless a byte-equal text is already in the list.
void push_unique(std::vector<std::string>& list, std::string_view text);

// Every pair of neighbouring scalar values of the text, each as a two-character text.
std::vector<std::string> bigrams(std::string_view text);

// How alike two title keys are, from 0 to 1, in single precision.
float title_similarity(std::string_view title_key, std::string_view group_key);

// The proposal for one candidate scored on its own (without the other search results that
// show a series' seasons), or none when the candidate fails a rule.
std::optional<AnimeMatchProposal> score_candidate(const AnimeSearchGroup& group, const anime::MediaCandidate& candidate);

// At most five proposals, best first. A candidate whose titles name the files' season or
// part, year or kind of release is taken as the exact title; absolute episode numbers are
// checked against the seasons of the series among the candidates. Equal scores go to the
// entry of the files' year, then to the title written as the files write it, then to the
// smaller provider media id text.
std::vector<AnimeMatchProposal> rank_candidates(const AnimeSearchGroup& group,
                                                const std::vector<anime::MediaCandidate>& candidates);

}  // namespace yarno::integrations::anime_matching
