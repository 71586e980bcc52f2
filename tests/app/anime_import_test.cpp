// The anime import's pure steps: folder labels, evidence labels, the order of proposals from
// several title groups, and the offline rule of the matching step.

#include "app/anime_import.hpp"

#include <gtest/gtest.h>

namespace yarno::app {
namespace {

namespace matching = integrations::anime_matching;

TEST(AnimeImportLabels, FolderLabelsAreTheParentAndTheFolderItself) {
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"deep", "/home/aya/Anime/Sousou no Frieren", {"Anime", "Sousou no Frieren"}},
      {"top-level", "/Anime", {"Anime"}},
      {"root", "/", {}},
      {"trailing slash", "/home/aya/Anime/Bocchi the Rock!/", {"Anime", "Bocchi the Rock!"}},
      {"not UTF-8", std::filesystem::path("/media/\xff\xfe/Show"), {"Show"}},
  };
  // The labels are the folder's parent and the folder itself. The root gives none, a trailing
  // slash is ignored, and a parent that is not valid UTF-8 is left out.
  for (const auto& c : cases) EXPECT_EQ(folder_context_labels(c.folder), c.expected) << c.name;
}

TEST(AnimeImportLabels, EvidenceLabels) {
  using K = matching::MatchEvidenceKind;
  EXPECT_EQ(anime_evidence_label({K::title_exact}), "title_exact");
  // Only a fuzzy title match carries its number, after a colon.
  EXPECT_EQ(anime_evidence_label({K::title_fuzzy, 42}), "title_fuzzy:42");
  EXPECT_EQ(anime_evidence_label({K::folder_context}), "folder_context");
  EXPECT_EQ(anime_evidence_label({K::season_or_part}), "season_or_part");
  EXPECT_EQ(anime_evidence_label({K::episode_within_bounds}), "episode_within_bounds");
  EXPECT_EQ(anime_evidence_label({K::episode_absolute}), "episode_absolute");
  EXPECT_EQ(anime_evidence_label({K::format_compatible}), "format_compatible");
}

matching::AnimeMatchProposal proposal(std::string id, std::uint8_t score) {
  matching::AnimeMatchProposal p;
  p.provider_media_id = std::move(id);
  // The title is "Show " followed by the id, so every proposal gets a distinct title.
  p.titles = *integrations::anime::MediaTitle::create("Show " + p.provider_media_id, std::nullopt, std::nullopt);
  p.score = score;
  return p;
}

std::vector<std::string> order_of(std::vector<matching::AnimeMatchProposal> list) {
  // order_proposals sorts the list in place and cuts it to the best five.
  matching::order_proposals(list);
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.provider_media_id + "@" + std::to_string(p.score));
  return out;
}

TEST(AnimeImportProposals, HighestScoreFirstThenMediaIdTextAndOnlyFive) {
  // Three groups of four: the best five of all twelve.
  std::vector<matching::AnimeMatchProposal> all;
  for (int group = 0; group < 3; ++group)
    for (int i = 0; i < 4; ++i) all.push_back(proposal(std::to_string(100 * group + i), 60 + group * 10 + i));
  EXPECT_EQ(order_of(all), (std::vector<std::string>{"203@83", "202@82", "201@81", "200@80", "103@73"}));
  // Equal scores: byte order of the id text, a prefix first.
  EXPECT_EQ(order_of({proposal("9", 70), proposal("10", 70), proposal("1", 70), proposal("11", 90)}),
            (std::vector<std::string>{"11@90", "1@70", "10@70", "9@70"}));
}

TEST(AnimeImportProposals, OneFailedSearchMakesThePreviewOffline) {
  std::vector<matching::AnimeMatchFileInput> inputs = {
      *matching::AnimeMatchFileInput::create("[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE].mkv", {}),
      *matching::AnimeMatchFileInput::create("[Erai-raws] Kusuriya no Hitorigoto - 03 [1080p].mkv", {}),
  };
  auto groups = matching::group_media_files(inputs);
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups->size(), 2u);
  int searches = 0;
  auto first_only = [&](const integrations::anime::MediaSearchQuery&)
      -> Result<std::vector<integrations::anime::MediaCandidate>> {
    // Only the first call answers, so the second group's search fails.
    if (++searches > 1) return AppError::AniListUnavailable;
    integrations::anime::MediaCandidate c;
    c.provider_media_id = "1";
    // The candidate takes the first group's own query text as its title, so an answered search
    // yields a proposal.
    c.title = *integrations::anime::MediaTitle::create(groups->front().query.text(), std::nullopt, std::nullopt);
    c.format = integrations::anime::MediaFormat::tv;
    return std::vector<integrations::anime::MediaCandidate>{c};
  };
  auto outcome = matching::propose_matches(first_only, *groups);
  // One failed search makes the whole outcome offline and empties its proposals, even though the
  // first search answered.
  EXPECT_TRUE(outcome.offline);
  EXPECT_TRUE(outcome.proposals.empty());
  EXPECT_EQ(searches, 2);

  // Starting the counter at -10 lets the next calls reach only -9 and -8, never above 1, so both
  // searches answer and proposals appear.
  searches = -10;
  auto answered = matching::propose_matches(first_only, *groups);
  EXPECT_FALSE(answered.offline);
  EXPECT_FALSE(answered.proposals.empty());
}

}  // namespace
}  // namespace yarno::app
