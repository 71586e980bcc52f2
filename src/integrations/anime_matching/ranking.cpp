/*
 * Scores provider search candidates against one title group. rank_candidates derives each
 * candidate's title texts, keys and named season once. It then computes GroupFacts from the group
 * and all candidates together, so seasons of one series found among the results can explain
 * episode numbers past a single season's count. score_with turns the facts and one candidate into
 * a score built from title, format, episode, season and folder evidence, dropping anything under
 * 55. rank_candidates orders the survivors and keeps five; score_candidate scores a lone
 * candidate, which can never show several seasons.
 */
#include "integrations/anime_matching/ranking.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "integrations/anime_matching/title_text.hpp"

namespace yarno::integrations::anime_matching {

namespace {

using anime::MediaFormat;

// An exact title match scores exactly this, so a fuzzy match, whose title share is at most 50,
// must reach it with bonuses.
constexpr int kMinimumScore = 55;
// At 0.58 the title share is round(29.0) = 29, so a fuzzy match needs at least 26 bonus points,
// for example 10 format + 12 episodes + 4 season.
constexpr float kMinimumSimilarity = 0.58f;

template <class T>
float dice(const std::vector<T>& a, const std::vector<T>& b) {
  // An empty side gives 0, which also avoids dividing by zero. With distinct inputs the result
  // lies in 0..1: {"a","b"} against {"a","c"} shares one item and gives 2*1/4 = 0.5.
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
  // A candidate fits when at least one file's kind fits its format; music fits none, and the
  // return after the switch covers values outside the enumerators.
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
  // At most ten digits keeps the uint64 sum from overflowing, and the later check rejects anything
  // past 4294967295; a non-digit, as in a fraction, gives none.
  if (!is_ascii_digits(episode) || episode.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : episode) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value > 0xffffffffULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

MatchTier tier_of(std::uint8_t score) {
  // score_with drops scores below 55, so low covers 55..64, medium 65..79 and high 80 and up.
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
  // Pairs are made of Unicode scalars, not bytes, so a multibyte character stays whole. Text that
  // is not UTF-8 or has fewer than two scalars gives no pairs, and "abc" gives "ab" and "bc".
  if (!scalars || scalars->size() < 2) return pairs;
  pairs.reserve(scalars->size() - 1);
  for (std::size_t i = 0; i + 1 < scalars->size(); ++i) pairs.push_back(text::encode_utf8(scalars->substr(i, 2)));
  return pairs;
}

float title_similarity(std::string_view title_key, std::string_view group_key) {
  // Lengths are in bytes. When one key contains the other, the result is 0.72 plus up to 0.2 by
  // length ratio, capped at 0.92: "show" inside "show season 2" gives 0.72 + 0.2*4/13 ≈ 0.78, and
  // equal keys reach 0.92. An empty key is contained in anything. Otherwise the better of the word
  // and bigram Dice values is taken.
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

namespace {

// Lower case and single spaces, punctuation kept: tells "K-On!!" from "K-ON!".
std::string written_form(std::string_view text) {
  std::string lowered = text::to_lower(text::nfkc(text));
  std::string out;
  bool space = false;
  // A space is written only before a following character, so runs of spaces and tabs become one
  // and leading or trailing ones vanish; other whitespace passes unchanged.
  for (char c : lowered) {
    if (c == ' ' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::optional<std::uint16_t> year_word(std::string_view word) {
  // Only four-digit words from 1900 to 2099 count, so a word like "1080" is no year.
  if (word.size() != 4 || !is_ascii_digits(word)) return std::nullopt;
  auto value = parse_bounded_u16(word);
  if (!value || *value < 1900 || *value > 2099) return std::nullopt;
  return value;
}

struct CandidateTitles {
  std::vector<std::string> texts;
  std::vector<std::string> keys;
  std::vector<TitleSeason> seasons;
  // Both default to 1, so a candidate naming no season or part is treated as season 1, part 1 in
  // season_matches.
  std::uint16_t season = 1;  // the season its titles name, else the first
  std::uint16_t part = 1;
};

CandidateTitles candidate_titles(const anime::MediaCandidate& candidate) {
  CandidateTitles out;
  // texts, keys and seasons stay index-aligned. The primary title is always first; the other
  // titles follow only when present and not already listed.
  push_unique(out.texts, candidate.title.primary);
  for (const auto* title : {&candidate.title.romaji, &candidate.title.english, &candidate.title.native})
    if (*title) push_unique(out.texts, **title);
  bool season_named = false;
  bool part_named = false;
  for (const std::string& text : out.texts) {
    out.keys.push_back(normalized_title_key(text));
    out.seasons.push_back(season_in_title(out.keys.back()));
    const TitleSeason& split = out.seasons.back();
    // The first title that names a season sets it, and later titles naming another one are
    // ignored.
    if (split.season && !season_named) {
      out.season = *split.season;
      season_named = true;
    }
    if (split.part && !part_named) {
      out.part = *split.part;
      part_named = true;
    }
  }
  return out;
}

bool is_series_format(MediaFormat format) {
  // ONA counts as a series format here, although format_compatible groups it with specials.
  return format == MediaFormat::tv || format == MediaFormat::tv_short || format == MediaFormat::ona ||
         format == MediaFormat::none;
}

// What the group says, and what its search results say about the series' seasons.
struct GroupFacts {
  std::string key;
  std::string base;  // the key without the season or part it names
  std::optional<std::uint16_t> season;
  std::optional<std::uint16_t> part;
  bool files_name_season = false;  // a file knows its season or part, or the numbering implies one
  std::optional<std::uint16_t> year;
  std::string written;
  std::optional<AnimeEpisodeKind> only_kind;  // every file is a movie, or every file a special
  std::vector<std::uint32_t> counted_episodes;  // whole episode numbers checked against counts
  std::optional<std::uint64_t> series_total;    // episodes of seasons 1..n when the candidates show them
  std::vector<std::string> series_members;      // provider ids of those seasons
};

// Regular and special files without their own season; a movie's number names the film.
std::vector<std::uint32_t> counted_episodes(const std::vector<ParsedAnimeFile>& files) {
  std::vector<std::uint32_t> out;
  for (const ParsedAnimeFile& file : files) {
    if (!file.episode || file.season_context || file.kind == AnimeEpisodeKind::movie) continue;
    if (auto number = whole_episode(*file.episode)) out.push_back(*number);
  }
  return out;
}

GroupFacts group_facts(const AnimeSearchGroup& group, const std::vector<anime::MediaCandidate>& candidates,
                       const std::vector<CandidateTitles>& titles) {
  GroupFacts facts;
  facts.key = normalized_title_key(group.query.text());
  TitleSeason split = season_in_title(facts.key);
  facts.base = split.base;
  for (const ParsedAnimeFile& file : group.files) {
    // Season, part and year each come from the first file in order that has one.
    if (!facts.season && file.season) facts.season = file.season;
    if (!facts.part && file.part) facts.part = file.part;
    if (!facts.year && file.year) facts.year = file.year;
  }
  // This is set before the key's own season is filled in, so a season named only in the search
  // text does not set it.
  facts.files_name_season = facts.season || facts.part;
  if (!facts.season) facts.season = split.season;
  if (!facts.part) facts.part = split.part;
  if (!facts.year) {
    std::vector<std::string_view> words = split_words(facts.key);
    // A year is read only from the last word of a key with at least two words, so a one-word key
    // stays a title.
    if (words.size() >= 2) facts.year = year_word(words.back());
  }
  if (!group.files.empty()) {
    facts.written = written_form(group.files.front().written_title);
    AnimeEpisodeKind kind = group.files.front().kind;
    bool same = std::all_of(group.files.begin(), group.files.end(), [kind](const auto& f) { return f.kind == kind; });
    if (same && kind != AnimeEpisodeKind::regular) facts.only_kind = kind;
  }
  facts.counted_episodes = counted_episodes(group.files);

  // Seasons 1..n of the series among the candidates, for absolute numbering.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> seasons;  // season, episode count
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!candidates[c].episode_count || !is_series_format(candidates[c].format) || facts.base.empty()) continue;
    for (const TitleSeason& title : titles[c].seasons) {
      // A candidate's first title that shares the group's base and names no part decides its
      // season, defaulting to 1. A later candidate for a season already listed is ignored, and the
      // break stops at that title either way.
      if (title.base != facts.base || title.part) continue;
      std::uint16_t season = title.season.value_or(1);
      bool known = std::any_of(seasons.begin(), seasons.end(), [season](const auto& s) { return s.first == season; });
      if (!known) {
        seasons.emplace_back(season, *candidates[c].episode_count);
        facts.series_members.push_back(candidates[c].provider_media_id);
      }
      break;
    }
  }
  std::sort(seasons.begin(), seasons.end());
  std::uint64_t total = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // (first - 1, last) per season
  // Only an unbroken run from season 1 counts, so seasons 1, 2 and 4 give ranges for 1 and 2 only.
  // Each range is (episodes before the season, episodes through it).
  for (std::size_t i = 0; i < seasons.size() && seasons[i].first == i + 1; ++i) {
    ranges.emplace_back(total, total + seasons[i].second);
    total += seasons[i].second;
  }
  // A total needs at least two seasons, so a lone candidate in score_candidate never gets one.
  if (ranges.size() >= 2) facts.series_total = total;
  // "Show - 18" with seasons of 12: the numbering points at the second season.
  if (facts.series_total && !facts.season && !facts.part && !facts.counted_episodes.empty()) {
    // With seasons 1 and 2 of 12 episodes each, the ranges are (0,12] and (12,24]; the counted 18
    // lies in the second, so season 2 is inferred. Season 1 is never inferred because i starts at
    // 1, and since the ranges do not overlap at most one season matches.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      bool inside = std::all_of(facts.counted_episodes.begin(), facts.counted_episodes.end(),
                                [&](std::uint32_t e) { return e > ranges[i].first && e <= ranges[i].second; });
      if (inside) {
        facts.season = static_cast<std::uint16_t>(i + 1);
        facts.files_name_season = true;
      }
    }
  }
  return facts;
}

struct Scored {
  AnimeMatchProposal proposal;
  int year_rank = 1;           // 2: a title carries the files' year; 0: a title carries another year
  bool written_match = false;  // a title is written as the files write it
};

std::optional<Scored> score_with(const GroupFacts& facts, const AnimeSearchGroup& group,
                                 const anime::MediaCandidate& candidate, const CandidateTitles& titles) {
  // An unknown group season or part matches anything; a known one must equal the candidate's,
  // which defaults to 1.
  bool season_matches = (!facts.season || *facts.season == titles.season) &&
                        (!facts.part || *facts.part == titles.part);
  std::string key_with_year = facts.year ? facts.key + " " + std::to_string(*facts.year) : std::string();
  // A film or OVA of the series names the series and then itself: "Show Movie: Subtitle".
  bool kind_format = facts.only_kind == AnimeEpisodeKind::movie
                         ? candidate.format == MediaFormat::movie
                         : facts.only_kind == AnimeEpisodeKind::special &&
                               (candidate.format == MediaFormat::ova || candidate.format == MediaFormat::special ||
                                candidate.format == MediaFormat::ona);
  std::string series_prefix = facts.key + " ";
  Scored scored;
  bool exact = false;
  float best = 0.0f;
  for (std::size_t i = 0; i < titles.keys.size(); ++i) {
    const std::string& key = titles.keys[i];
    if (key.empty()) continue;
    for (std::string_view word : split_words(key)) {
      auto year = year_word(word);
      // A matching year in any title sets 2 for good, and another year only lowers 1 to 0. With no
      // group year, every year word compares unequal and gives 0.
      if (year && year == facts.year) scored.year_rank = 2;
      else if (year && scored.year_rank == 1) scored.year_rank = 0;
    }
    if (!facts.written.empty() && written_form(titles.texts[i]) == facts.written) scored.written_match = true;
    // The same title, or the same series naming the group's season or part ("Show" and
    // "Show 2nd Season" for season 2), or the same title with the group's year.
    bool same_season = (facts.season || facts.part) && !facts.base.empty() && titles.seasons[i].base == facts.base &&
                       season_matches;
    bool own_title = kind_format && !facts.key.empty() && key.starts_with(series_prefix);
    if (key == facts.key || same_season || own_title || (!key_with_year.empty() && key == key_with_year)) {
      exact = true;
      continue;
    }
    // Once a title is exact, similarity is no longer computed, but the loop continues so that
    // year_rank and written_match see every title.
    if (!exact) best = std::max(best, title_similarity(key, facts.key));
  }

  std::vector<MatchEvidence> evidence;
  int score = 0;
  if (exact) {
    score = kMinimumScore;
    evidence.push_back({MatchEvidenceKind::title_exact});
  } else {
    if (best < kMinimumSimilarity) return std::nullopt;
    // Similarity 0.78 gives round(39.0) = 39 points; a Dice value of 1.0 gives the full 50.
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
  std::uint32_t highest = 0;
  for (std::uint32_t episode : facts.counted_episodes) highest = std::max(highest, episode);
  // highest stays 0 when no episodes are counted, and an unknown count is never exceeded, so both
  // cases earn the 12 in-bounds points.
  if (candidate.episode_count) beyond_count = highest > *candidate.episode_count;
  if (beyond_count) {
    // Numbered across seasons ("episode 13" of a 12-episode season): a season says so, or
    // the number stays within the seasons of this series.
    bool member = std::find(facts.series_members.begin(), facts.series_members.end(), candidate.provider_media_id) !=
                  facts.series_members.end();
    bool within_series = member && facts.series_total && highest <= *facts.series_total;
    // Numbers past this candidate's count pass only when a file names its season or part, or when
    // the candidate is a listed season of the series and the number stays within their total; such
    // a match earns 4 points instead of 12.
    if (!any_season_context && !within_series) return std::nullopt;
    score += 4;
    evidence.push_back({MatchEvidenceKind::episode_absolute});
  } else {
    score += 12;
    evidence.push_back({MatchEvidenceKind::episode_within_bounds});
  }

  // This needs a season that came from the files or from episode numbering, not one named only in
  // the search text.
  if (facts.files_name_season && season_matches) {
    score += 4;
    evidence.push_back({MatchEvidenceKind::season_or_part});
  }
  if (std::any_of(files.begin(), files.end(), [](const auto& f) { return f.title_from_folder; })) {
    score += 4;
    evidence.push_back({MatchEvidenceKind::folder_context});
  }
  // The most reachable is 55 + 10 + 12 + 4 + 4 = 85, so the cap at 100 below never lowers a score.
  if (score < kMinimumScore) return std::nullopt;

  AnimeMatchProposal& proposal = scored.proposal;
  proposal.provider_media_id = candidate.provider_media_id;
  proposal.titles = candidate.title;
  proposal.evidence = std::move(evidence);
  proposal.cover_image_url = candidate.cover_image_url;
  proposal.episode_count = candidate.episode_count;
  proposal.format = candidate.format;
  proposal.score = static_cast<std::uint8_t>(std::min(score, 100));
  proposal.tier = tier_of(proposal.score);
  return scored;
}

}  // namespace

std::optional<AnimeMatchProposal> score_candidate(const AnimeSearchGroup& group, const anime::MediaCandidate& candidate) {
  // Facts come from this candidate alone, so no series total exists and episodes beyond its count
  // pass only with season context.
  std::vector<CandidateTitles> titles{candidate_titles(candidate)};
  GroupFacts facts = group_facts(group, {candidate}, titles);
  auto scored = score_with(facts, group, candidate, titles.front());
  if (!scored) return std::nullopt;
  return std::move(scored->proposal);
}

std::vector<AnimeMatchProposal> rank_candidates(const AnimeSearchGroup& group,
                                                const std::vector<anime::MediaCandidate>& candidates) {
  std::vector<CandidateTitles> titles;
  titles.reserve(candidates.size());
  for (const anime::MediaCandidate& candidate : candidates) titles.push_back(candidate_titles(candidate));
  GroupFacts facts = group_facts(group, candidates, titles);

  std::vector<Scored> scored;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (auto result = score_with(facts, group, candidates[i], titles[i])) scored.push_back(std::move(*result));
  // Equal scores: the entry of the files' year (one titled with another year last), then
  // the title written as the files write it, then the smaller id text.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.proposal.score != b.proposal.score) return a.proposal.score > b.proposal.score;
    if (a.year_rank != b.year_rank) return a.year_rank > b.year_rank;
    if (a.written_match != b.written_match) return a.written_match;
    return a.proposal.provider_media_id < b.proposal.provider_media_id;
  });
  std::vector<AnimeMatchProposal> proposals;
  // At most five per group are kept; order_proposals cuts the merged list of all groups again.
  for (std::size_t i = 0; i < scored.size() && i < 5; ++i) proposals.push_back(std::move(scored[i].proposal));
  return proposals;
}

}  // namespace yarno::integrations::anime_matching
