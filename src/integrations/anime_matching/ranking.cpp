#include "integrations/anime_matching/ranking.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "integrations/anime_matching/title_text.hpp"

namespace yarno::integrations::anime_matching {

namespace {

using anime::MediaFormat;

constexpr int kMinimumScore = 55;
constexpr float kMinimumSimilarity = 0.58f;

template <class T>
float dice(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.empty() || b.empty()) return 0.0f;
  std::size_t shared = 0;
  for (const T& item : a)
    if (std::find(b.begin(), b.end(), item) != b.end()) ++shared;
  return 2.0f * static_cast<float>(shared) / static_cast<float>(a.size() + b.size());
}

std::vector<std::string> distinct_words(std::string_view key) {
  std::vector<std::string> words;
  for (std::string_view word : split_words(key)) push_unique(words, word);
  return words;
}

std::vector<std::string> distinct_bigrams(std::string_view key) {
  std::vector<std::string> unique;
  for (const std::string& pair : bigrams(key)) push_unique(unique, pair);
  return unique;
}

bool format_compatible(MediaFormat format, const std::vector<ParsedAnimeFile>& files) {
  auto any_file = [&files](auto predicate) { return std::any_of(files.begin(), files.end(), predicate); };
  switch (format) {
    case MediaFormat::tv:
    case MediaFormat::tv_short:
    case MediaFormat::none:
      return any_file([](const ParsedAnimeFile& f) { return f.kind == AnimeEpisodeKind::regular; });
    case MediaFormat::movie:
      return any_file([](const ParsedAnimeFile& f) { return f.kind == AnimeEpisodeKind::movie; });
    case MediaFormat::special:
    case MediaFormat::ova:
    case MediaFormat::ona:
      return any_file([](const ParsedAnimeFile& f) { return f.kind != AnimeEpisodeKind::movie; });
    case MediaFormat::music:
      return false;
  }
  return false;
}

// A canonical episode text read as a whole unsigned 32-bit number; fractions give none.
std::optional<std::uint32_t> whole_episode(const std::string& episode) {
  if (!is_ascii_digits(episode) || episode.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : episode) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value > 0xffffffffULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

MatchTier tier_of(std::uint8_t score) {
  if (score >= 80) return MatchTier::high;
  if (score >= 65) return MatchTier::medium;
  return MatchTier::low;
}

}  // namespace

std::string_view match_tier_text(MatchTier tier) {
  switch (tier) {
    case MatchTier::medium: return "medium";
    case MatchTier::high: return "high";
    case MatchTier::low: break;
  }
  return "low";
}

void push_unique(std::vector<std::string>& list, std::string_view text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

std::vector<std::string> bigrams(std::string_view text) {
  std::vector<std::string> pairs;
  auto scalars = text::decode_utf8(text);
  if (!scalars || scalars->size() < 2) return pairs;
  pairs.reserve(scalars->size() - 1);
  for (std::size_t i = 0; i + 1 < scalars->size(); ++i) pairs.push_back(text::encode_utf8(scalars->substr(i, 2)));
  return pairs;
}

float title_similarity(std::string_view title_key, std::string_view group_key) {
  std::string_view shorter = title_key.size() <= group_key.size() ? title_key : group_key;
  std::string_view longer = title_key.size() <= group_key.size() ? group_key : title_key;
  if (longer.find(shorter) != std::string_view::npos) {
    float ratio = 0.2f * static_cast<float>(shorter.size()) / static_cast<float>(longer.size());
    return std::min(0.72f + ratio, 0.92f);
  }
  float words = dice(distinct_words(title_key), distinct_words(group_key));
  float pairs = dice(distinct_bigrams(title_key), distinct_bigrams(group_key));
  return std::max(words, pairs);
}

std::optional<AnimeMatchProposal> score_candidate(const AnimeSearchGroup& group, const anime::MediaCandidate& candidate) {
  const std::string group_key = normalized_title_key(group.query.text());
  std::vector<std::string> titles;
  push_unique(titles, candidate.title.primary);
  for (const auto* title : {&candidate.title.romaji, &candidate.title.english, &candidate.title.native})
    if (*title) push_unique(titles, **title);

  bool exact = false;
  float best = 0.0f;
  for (const std::string& title : titles) {
    std::string key = normalized_title_key(title);
    if (key.empty()) continue;
    if (key == group_key) {
      exact = true;
      break;
    }
    best = std::max(best, title_similarity(key, group_key));
  }

  std::vector<MatchEvidence> evidence;
  int score = 0;
  if (exact) {
    score = kMinimumScore;
    evidence.push_back({MatchEvidenceKind::title_exact});
  } else {
    if (best < kMinimumSimilarity) return std::nullopt;
    auto title_score = static_cast<std::uint8_t>(std::min(std::round(best * 50.0f), 50.0f));
    score = title_score;
    evidence.push_back({MatchEvidenceKind::title_fuzzy, title_score});
  }

  const std::vector<ParsedAnimeFile>& files = group.files;
  if (format_compatible(candidate.format, files)) {
    score += 10;
    evidence.push_back({MatchEvidenceKind::format_compatible});
  }

  bool any_season_context = std::any_of(files.begin(), files.end(), [](const auto& f) { return f.season_context; });
  bool beyond_count = false;
  if (candidate.episode_count) {
    for (const ParsedAnimeFile& file : files) {
      if (!file.episode || file.season_context) continue;
      auto number = whole_episode(*file.episode);
      if (number && *number > *candidate.episode_count) beyond_count = true;
    }
  }
  if (beyond_count) {
    // Numbered across seasons ("episode 13" of a 12-episode season) only when a season says so.
    if (!any_season_context) return std::nullopt;
    score += 4;
    evidence.push_back({MatchEvidenceKind::episode_absolute});
  } else {
    score += 12;
    evidence.push_back({MatchEvidenceKind::episode_within_bounds});
  }

  if (std::any_of(files.begin(), files.end(), [](const auto& f) { return f.season || f.part; })) {
    score += 4;
    evidence.push_back({MatchEvidenceKind::season_or_part});
  }
  if (std::any_of(files.begin(), files.end(), [](const auto& f) { return f.title_from_folder; })) {
    score += 4;
    evidence.push_back({MatchEvidenceKind::folder_context});
  }
  if (score < kMinimumScore) return std::nullopt;

  AnimeMatchProposal proposal;
  proposal.provider_media_id = candidate.provider_media_id;
  proposal.titles = candidate.title;
  proposal.evidence = std::move(evidence);
  proposal.cover_image_url = candidate.cover_image_url;
  proposal.episode_count = candidate.episode_count;
  proposal.format = candidate.format;
  proposal.score = static_cast<std::uint8_t>(std::min(score, 100));
  proposal.tier = tier_of(proposal.score);
  return proposal;
}

std::vector<AnimeMatchProposal> rank_candidates(const AnimeSearchGroup& group,
                                                const std::vector<anime::MediaCandidate>& candidates) {
  std::vector<AnimeMatchProposal> proposals;
  for (const anime::MediaCandidate& candidate : candidates)
    if (auto proposal = score_candidate(group, candidate)) proposals.push_back(std::move(*proposal));
  std::stable_sort(proposals.begin(), proposals.end(), [](const AnimeMatchProposal& a, const AnimeMatchProposal& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.provider_media_id < b.provider_media_id;
  });
  if (proposals.size() > 5) proposals.resize(5);
  return proposals;
}

}  // namespace yarno::integrations::anime_matching
