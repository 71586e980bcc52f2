/*
 * Unit tests for the ranking helpers: title similarity and its bigrams, the score, evidence and
 * tier of one candidate, and the ordering and cut of a ranked list. The helpers build minimal
 * inputs: a file titled "show", a group from a query plus parsed files, and a candidate with no
 * native title. Each case changes one factor, so a score difference points at one bonus. The
 * expected numbers fit these weights: an exact title 55, a fuzzy title 50 times the similarity
 * (truncated), format 10, episode within bounds 12, absolute episode 4, season 4 and folder 4.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrations/anime_matching/ranking.hpp"

namespace yarno::integrations::anime_matching {
namespace {

using anime::MediaCandidate;
using anime::MediaFormat;
using E = MatchEvidenceKind;

// season_context is set exactly when a season is given, and from_folder sets title_from_folder; in
// the cases below that flag earns folder_context evidence.
ParsedAnimeFile file_with(std::optional<std::string> episode, AnimeEpisodeKind kind = AnimeEpisodeKind::regular,
                          std::optional<std::uint16_t> season = {}, bool from_folder = false) {
  ParsedAnimeFile file;
  file.title = "show";
  file.episode = std::move(episode);
  file.kind = kind;
  file.season = season;
  file.season_context = season.has_value();
  file.title_from_folder = from_folder;
  return file;
}

// The query factory's result is dereferenced unchecked, so every query passed here must be one the
// factory accepts.
AnimeSearchGroup group_of(std::string_view query, std::vector<ParsedAnimeFile> files) {
  return AnimeSearchGroup{*anime::MediaSearchQuery::create(query), std::move(files)};
}

// The native title is always left empty; the defaults give a TV entry with no known episode count.
MediaCandidate candidate(std::string id, std::optional<std::string> romaji, std::optional<std::string> english = {},
                         MediaFormat format = MediaFormat::tv, std::optional<std::uint32_t> episodes = {}) {
  MediaCandidate c;
  c.provider_media_id = std::move(id);
  c.title = *anime::MediaTitle::create(std::move(romaji), std::move(english), std::nullopt);
  c.format = format;
  c.episode_count = episodes;
  return c;
}

// Keeps evidence in the proposal's order, so comparisons check that order as well as the set.
std::vector<E> kinds_of(const AnimeMatchProposal& proposal) {
  std::vector<E> kinds;
  for (const MatchEvidence& evidence : proposal.evidence) kinds.push_back(evidence.kind);
  return kinds;
}

// Containment scores 0.72 plus 0.2 times shorter length over longer: "one piece" is 9 characters
// against 18, giving 0.82, in either argument order. Without containment, word Dice applies: "show
// world" and "world show" share both words, giving 1.0. Otherwise bigram Dice applies: "night" and
// "nacht" share one of 4 plus 4 bigrams, giving 0.25.
TEST(TitleSimilarityTest, ContainmentAndDiceInSinglePrecision) {
  struct Case {
    const char* title_key;
    const char* group_key;
    float expected;
  };
  const Case cases[] = {
      {"one piece film red", "one piece", 0.72f + 0.2f * 9.0f / 18.0f},
      {"showtime", "show", 0.82f},
      {"show", "showtime", 0.82f},
      {"show world", "world show", 1.0f},  // word Dice
      {"abc", "xyz", 0.0f},
      {"ab", "ba", 0.0f},                        // bigrams "ab" and "ba" differ
      {"night", "nacht", 2.0f * 1.0f / 8.0f},    // bigrams share only "ht"
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(title_similarity(c.title_key, c.group_key), c.expected) << c.title_key;
  // EXPECT_EQ demands a bit-equal float, so the result must be computed in single precision just
  // as written here, with 1 over 1000 characters.
  EXPECT_EQ(title_similarity("x", std::string(1000, 'x')), 0.72f + 0.2f * 1.0f / 1000.0f);
  // "a b" is 3 characters and the alphabet string is 16 letters plus 15 spaces, 31 in all.
  EXPECT_EQ(title_similarity("a b", "a b c d e f g h i j k l m n o p"), 0.72f + 0.2f * 3.0f / 31.0f);
}

TEST(TitleSimilarityTest, BigramsAreScalarPairs) {
  EXPECT_EQ(bigrams("abc"), (std::vector<std::string>{"ab", "bc"}));
  EXPECT_EQ(bigrams("a b"), (std::vector<std::string>{"a ", " b"}));
  // Pairs are formed from whole characters, not bytes: three CJK characters give two pairs.
  EXPECT_EQ(bigrams("\u9032\u6483\u306e"), (std::vector<std::string>{"\u9032\u6483", "\u6483\u306e"}));
  // A single character has no pair, so the list is empty.
  EXPECT_TRUE(bigrams("a").empty());
  std::vector<std::string> list{"a"};
  // push_unique skips an exact duplicate but compares case-sensitively, so "A" is kept.
  push_unique(list, "a");
  push_unique(list, "A");
  EXPECT_EQ(list, (std::vector<std::string>{"a", "A"}));
}

TEST(RankCandidatesTest, ScoresEvidenceAndTiers) {
  struct Case {
    const char* label;
    AnimeSearchGroup group;
    MediaCandidate candidate;
    // A score of none means score_candidate must return nothing; fuzzy_value is checked only when
    // title_fuzzy leads the evidence.
    std::optional<int> score;  // none: dropped
    std::vector<E> evidence;
    std::uint8_t fuzzy_value = 0;
    MatchTier tier = MatchTier::low;
  };
  const std::vector<ParsedAnimeFile> episode_five = {file_with("5")};
  const Case cases[] = {
      {"exact through the English title, whatever the primary",
       group_of("show", episode_five), candidate("1", "Shou", "The Show"), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"exact with episodes within bounds only", group_of("show", episode_five),
       candidate("1", "Show", {}, MediaFormat::music, 12), 67, {E::title_exact, E::episode_within_bounds}, 0,
       MatchTier::medium},
      {"containment: one piece film red", group_of("one piece", episode_five),
       candidate("2", "One Piece Film Red", {}, MediaFormat::movie), std::nullopt, {}},
      {"containment with format", group_of("one piece", episode_five), candidate("2", "One Piece Film Red"),
       63, {E::title_fuzzy, E::format_compatible, E::episode_within_bounds}, 41, MatchTier::low},
      {"containment inside a longer word", group_of("show", {file_with("5", AnimeEpisodeKind::regular, 1, true)}),
       candidate("3", "Showtime"), 71,
       {E::title_fuzzy, E::format_compatible, E::episode_within_bounds, E::season_or_part, E::folder_context}, 41,
       MatchTier::medium},
      {"word Dice 1.0 stays below exact", group_of("world show", episode_five), candidate("4", "Show World"), 72,
       {E::title_fuzzy, E::format_compatible, E::episode_within_bounds}, 50, MatchTier::medium},
      {"too dissimilar even with every bonus",
       group_of("show", {file_with("5", AnimeEpisodeKind::regular, 1, true)}), candidate("5", "Completely Else"),
       std::nullopt, {}},
      {"all movies get nothing from TV", group_of("show", {file_with("1", AnimeEpisodeKind::movie)}),
       candidate("6", "Show"), 67, {E::title_exact, E::episode_within_bounds}, 0, MatchTier::medium},
      {"regular and movie files suit a movie",
       group_of("show", {file_with("1"), file_with("2", AnimeEpisodeKind::movie)}),
       candidate("7", "Show", {}, MediaFormat::movie), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"specials suit an OVA", group_of("show", {file_with("1", AnimeEpisodeKind::special)}),
       candidate("8", "Show", {}, MediaFormat::ova), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"a movie does not suit an OVA", group_of("show", {file_with("1", AnimeEpisodeKind::movie)}),
       candidate("8", "Show", {}, MediaFormat::ova), 67, {E::title_exact, E::episode_within_bounds}, 0,
       MatchTier::medium},
      {"no format needs a regular file", group_of("show", episode_five),
       candidate("9", "Show", {}, MediaFormat::none), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"episode beyond the count without a season", group_of("show", {file_with("13")}),
       candidate("10", "Show", {}, MediaFormat::tv, 12), std::nullopt, {}},
      {"episode beyond the count with a season elsewhere in the group",
       group_of("show", {file_with("13"), file_with("1", AnimeEpisodeKind::regular, 1)}),
       candidate("10", "Show", {}, MediaFormat::tv, 12), 73,
       {E::title_exact, E::format_compatible, E::episode_absolute, E::season_or_part}, 0, MatchTier::medium},
      {"a file with its own season is not counted", group_of("show", {file_with("13", AnimeEpisodeKind::regular, 1)}),
       candidate("10", "Show", {}, MediaFormat::tv, 12), 81,
       {E::title_exact, E::format_compatible, E::episode_within_bounds, E::season_or_part}, 0, MatchTier::high},
      {"fractions are not counted", group_of("show", {file_with("12.5")}),
       candidate("10", "Show", {}, MediaFormat::tv, 12), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"numbers beyond 32 bits are not counted", group_of("show", {file_with("4294967296")}),
       candidate("10", "Show", {}, MediaFormat::tv, 12), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"the count itself is within bounds", group_of("show", {file_with("12")}),
       candidate("10", "Show", {}, MediaFormat::tv, 12), 77,
       {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"maximum score", group_of("show", {file_with("3", AnimeEpisodeKind::regular, 1, true)}),
       candidate("11", "Show", {}, MediaFormat::tv, 12), 85,
       {E::title_exact, E::format_compatible, E::episode_within_bounds, E::season_or_part, E::folder_context}, 0,
       MatchTier::high},
      {"a fuzzy title needs bonuses to reach 55",
       group_of("show", {file_with("1", AnimeEpisodeKind::movie)}), candidate("12", "Showtime", {}, MediaFormat::music),
       std::nullopt, {}},
      {"similarity 4/7 is below 0.58", group_of("red blue green", {file_with("1", AnimeEpisodeKind::regular, 1, true)}),
       candidate("13", "Red Blue Black White"), std::nullopt, {}},
      {"a second season does not back the first season's entry",
       group_of("show", {file_with("5", AnimeEpisodeKind::regular, 2)}), candidate("15", "Show", {}, MediaFormat::tv, 12),
       77, {E::title_exact, E::format_compatible, E::episode_within_bounds}, 0, MatchTier::medium},
      {"the entry naming the season is exact and backed",
       group_of("show", {file_with("5", AnimeEpisodeKind::regular, 2)}),
       candidate("16", "Show 2nd Season", "Show Season 2", MediaFormat::tv, 12), 81,
       {E::title_exact, E::format_compatible, E::episode_within_bounds, E::season_or_part}, 0, MatchTier::high},
      {"a third season is not the second", group_of("show", {file_with("5", AnimeEpisodeKind::regular, 2)}),
       candidate("17", "Show III", {}, MediaFormat::tv, 12), 63,
       {E::title_fuzzy, E::format_compatible, E::episode_within_bounds}, 41, MatchTier::low},
      {"similarity 2/3 gives 33", group_of("red blue green", {file_with("1", AnimeEpisodeKind::regular, 1, true)}),
       candidate("14", "Red Blue Pink"), 63,
       {E::title_fuzzy, E::format_compatible, E::episode_within_bounds, E::season_or_part, E::folder_context}, 33,
       MatchTier::low},
  };
  // ASSERT_TRUE ends the test when an expected proposal is missing, so the dereferences below
  // never see an empty optional.
  for (const Case& c : cases) {
    auto proposal = score_candidate(c.group, c.candidate);
    if (!c.score) {
      EXPECT_FALSE(proposal.has_value()) << c.label;
      continue;
    }
    ASSERT_TRUE(proposal.has_value()) << c.label;
    EXPECT_EQ(proposal->score, *c.score) << c.label;
    EXPECT_EQ(kinds_of(*proposal), c.evidence) << c.label;
    EXPECT_EQ(proposal->tier, c.tier) << c.label;
    if (c.evidence.front() == E::title_fuzzy) EXPECT_EQ(proposal->evidence.front().value, c.fuzzy_value) << c.label;
    EXPECT_EQ(proposal->provider_media_id, c.candidate.provider_media_id);
    EXPECT_EQ(proposal->titles, c.candidate.title);
  }
}

// Across these cases 63 is low, 67 to 77 medium, and 81 and 85 high.
TEST(RankCandidatesTest, TierBoundaries) {
  // A file with no episode number still reaches the maximum of 85 here.
  auto group = group_of("show", {file_with({}, AnimeEpisodeKind::regular, 1, true)});
  auto high = score_candidate(group, candidate("1", "Show"));
  ASSERT_TRUE(high);
  EXPECT_EQ(high->score, 85);
  EXPECT_EQ(match_tier_text(high->tier), "high");

  auto fuzzy_low = score_candidate(group_of("one piece", {file_with("1")}), candidate("2", "One Piece Film Red"));
  ASSERT_TRUE(fuzzy_low);
  EXPECT_EQ(fuzzy_low->score, 63);
  EXPECT_EQ(match_tier_text(fuzzy_low->tier), "low");
  EXPECT_EQ(match_tier_text(MatchTier::medium), "medium");
}

// Ranking sorts by score, highest first, and breaks ties by comparing ids as text. The three 77s
// order as "100" < "20" < "99", and the 67s as "30" < "5" < "6". Only five are kept, so "6" and
// the 63 of "7" are cut.
TEST(RankCandidatesTest, KeepsTheFiveBestWithTiesByIdText) {
  auto group = group_of("show", {file_with("1")});
  std::vector<MediaCandidate> candidates = {
      candidate("99", "Show"),                                 // 77
      candidate("5", "Show", {}, MediaFormat::music),          // 67
      candidate("100", "Show"),                                // 77, sorts before "99"
      candidate("7", "Showtime"),                              // 63
      candidate("8", "Unrelated Title"),                       // dropped
      candidate("30", "Show", {}, MediaFormat::movie),         // 67
      candidate("20", "Show", {}, MediaFormat::ova),           // 77
      candidate("6", "Show The", {}, MediaFormat::music),      // exact 67
  };
  auto ranked = rank_candidates(group, candidates);
  std::vector<std::string> ids;
  for (const auto& proposal : ranked) ids.push_back(proposal.provider_media_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"100", "20", "99", "30", "5"}));

  // No candidates gives an empty ranking, not an error.
  EXPECT_TRUE(rank_candidates(group, {}).empty());
}

std::vector<std::string> ids_of(const std::vector<AnimeMatchProposal>& ranked) {
  std::vector<std::string> ids;
  for (const auto& proposal : ranked) ids.push_back(proposal.provider_media_id);
  return ids;
}

// With 12 episodes each, the seasons cover 1 to 12, 13 to 24 and 25 to 36.
TEST(RankCandidatesTest, AbsoluteNumberingAcrossTheSeasonsOfASeries) {
  const MediaCandidate first = candidate("1", "Show", {}, MediaFormat::tv, 12);
  const MediaCandidate second = candidate("2", "Show 2nd Season", {}, MediaFormat::tv, 12);
  const MediaCandidate third = candidate("3", "Show Season 3", {}, MediaFormat::tv, 12);
  const MediaCandidate film = candidate("4", "Show Movie", {}, MediaFormat::movie, 1);

  // 18 and 19 lie in the second season: it comes first, with the season bonus.
  auto ranked = rank_candidates(group_of("show", {file_with("18"), file_with("19")}), {first, second, third, film});
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(ranked.front().provider_media_id, "2");
  EXPECT_EQ(kinds_of(ranked.front()),
            (std::vector<E>{E::title_exact, E::format_compatible, E::episode_absolute, E::season_or_part}));
  EXPECT_EQ(ids_of(ranked), (std::vector<std::string>{"2", "1"}));  // the film is dropped (18 > 1)

  // 1 to 24 span two seasons: no season is implied, the series start comes first.
  EXPECT_EQ(ids_of(rank_candidates(group_of("show", {file_with("1"), file_with("24")}), {second, first})).front(),
            "1");
  // Beyond the whole series, or with a season missing from the results: dropped as before.
  EXPECT_TRUE(rank_candidates(group_of("show", {file_with("37")}), {first, second, third}).empty());
  // Without the second season, 30 cannot be placed in the third.
  EXPECT_TRUE(rank_candidates(group_of("show", {file_with("30")}), {first, third}).empty());
  // A movie's number names the film, not an episode.
  auto movie = rank_candidates(group_of("show", {file_with("2", AnimeEpisodeKind::movie)}), {film});
  ASSERT_EQ(movie.size(), 1u);
  EXPECT_EQ(kinds_of(movie.front()), (std::vector<E>{E::title_exact, E::format_compatible, E::episode_within_bounds}));
}

// The proposal carries over the candidate's cover, count and format unchanged.
TEST(RankCandidatesTest, CopiesTheCandidateFields) {
  auto cover = anime::CoverImageUrl::create("https://s4.anilist.co/file/anilistcdn/media/anime/cover/1.jpg");
  ASSERT_TRUE(cover.ok());
  MediaCandidate c = candidate("42", "Show", "The Show", MediaFormat::tv_short, 24);
  c.cover_image_url = *cover;
  auto ranked = rank_candidates(group_of("show", {file_with("1")}), {c});
  ASSERT_EQ(ranked.size(), 1u);
  EXPECT_EQ(ranked[0].cover_image_url, c.cover_image_url);
  EXPECT_EQ(ranked[0].episode_count, 24u);
  EXPECT_EQ(ranked[0].format, MediaFormat::tv_short);
  // The primary title is the English "The Show", not the romaji "Show".
  EXPECT_EQ(ranked[0].titles.primary, "The Show");
}

}  // namespace
}  // namespace yarno::integrations::anime_matching
