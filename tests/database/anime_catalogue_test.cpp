// Storing anime imports and provider snapshots.

#include "database/anime_catalogue.hpp"

#include <cmath>

#include "anime_store_support.hpp"
#include "database/episodes.hpp"

namespace yarno::database {
namespace {

using testing::at;
using testing::import_of;

// Adds fill_library, which takes up library room with plain episodes from create_episode so that
// an import can run into the episode limit.
class AnimeCatalogue : public testing::AnimeStoreTest {
 protected:
  void fill_library(int episodes) {
    for (int i = 0; i < episodes; ++i)
      ASSERT_TRUE(create_episode(db(), "Other " + std::to_string(i), "/o.mkv", at(0)).ok());
  }
};

TEST_F(AnimeCatalogue, AMatchedImportStoresSeriesLinkSnapshotAndEpisodes) {
  // The padded title, provider key, id and episode number show which parts the import trims and
  // which it stores as given.
  auto input = import_of(2, "21", " My Show\t");
  input.provider_key = " anilist ";
  input.provider_media_id = " 21";
  input.snapshot_json = R"({"format":"TV"})";
  input.episodes[1] = testing::import_episode(" 10.5 ", 2, "special");
  auto receipt = import(input, at(5));
  EXPECT_EQ(receipt.imported, 2u);
  ASSERT_TRUE(receipt.provider_link_uid.has_value());
  const std::string t = format_rfc3339(at(5));
  // The series title is trimmed, the language code is ja, and both series timestamps take the
  // import time.
  EXPECT_EQ(rows("SELECT uid, display_title, language_code, created_at, updated_at FROM anime_series"),
            (std::vector<std::string>{receipt.series_uid + "|My Show|ja|" + t + "|" + t}));
  // The provider key is trimmed to anilist, but the media id keeps its leading space; a matched
  // import is confirmed at the moment it is created and has no superseded time.
  EXPECT_EQ(rows("SELECT uid, series_uid, provider_key, provider_media_id, link_state, match_provenance, confidence,"
                 " created_at, confirmed_at, superseded_at FROM anime_series_provider_links"),
            (std::vector<std::string>{*receipt.provider_link_uid + "|" + receipt.series_uid + "|anilist| 21|confirmed|"
                                      "user_confirmed|0.900000|" + t + "|" + t + "|<null>"}));
  EXPECT_EQ(rows("SELECT provider_key, provider_media_id, snapshot_json, fetched_at FROM anime_provider_media_snapshots"),
            (std::vector<std::string>{"anilist| 21|{\"format\":\"TV\"}|" + t}));
  // The episode number 10.5 comes back trimmed, and both media links record user_confirmed
  // provenance.
  EXPECT_EQ(rows("SELECT e.display_title, ae.season_number, ae.episode_number, ae.episode_kind, ml.match_provenance"
                 " FROM immersion_episodes e JOIN anime_episode_media_links ml ON ml.immersion_episode_uid=e.uid"
                 " JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid ORDER BY ae.season_number"),
            (std::vector<std::string>{"Episode 1|1|1|regular|user_confirmed",
                                      "Episode  10.5|2|10.5|special|user_confirmed"}));
  // first_episode_uid names the smallest uid among the imported episodes.
  EXPECT_EQ(rows("SELECT min(uid)='" + receipt.first_episode_uid + "' FROM immersion_episodes"),
            (std::vector<std::string>{"1"}));
}

TEST_F(AnimeCatalogue, AnUnmatchedImportStoresNoProvider) {
  auto receipt = import(import_of(3));
  EXPECT_EQ(receipt.imported, 3u);
  EXPECT_FALSE(receipt.provider_link_uid.has_value());
  EXPECT_EQ(count("anime_series_provider_links"), 0);
  EXPECT_EQ(count("anime_episodes"), 3);
  // The same files imported again make a second series.
  import(import_of(3));
  // Nothing ties an unmatched import to the earlier series, so the counts double to 2 series and 6
  // episodes.
  EXPECT_EQ(count("anime_series"), 2);
  EXPECT_EQ(count("immersion_episodes"), 6);
}

TEST_F(AnimeCatalogue, TheLibraryLimitStopsTheImportPartWay) {
  // 22 existing episodes plus 3 requested exceed the library, so only 2 are added, reaching 24,
  // and the import reports 2 instead of failing.
  fill_library(22);
  auto receipt = import(import_of(3));
  EXPECT_EQ(receipt.imported, 2u);
  EXPECT_EQ(count("immersion_episodes"), 24);
  EXPECT_EQ(count("anime_episodes"), 2);

  // With the library full, even a one-episode import fails outright and adds no series or link;
  // the one series counted is from the partial import above, which had no provider.
  auto refused = import_anime_draft(db(), import_of(1, "5"), at(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "local episode library limit reached");
  EXPECT_EQ(count("anime_series"), 1);
  EXPECT_EQ(count("anime_series_provider_links"), 0);
}

TEST_F(AnimeCatalogue, RequestRulesRefuseBeforeTouchingTheDatabase) {
  struct Case {
    std::string name;
    std::function<void(AnimeImportInput&)> change;
    AppError::Variant error;
  };
  const double nan = std::nan("");
  // Mistakes at the series level (title, key and id pairing, key case, confidence, episode count,
  // snapshot, episode number or kind) give InvalidImport, while an episode's title, path or season
  // gives InvalidMediaFile.
  const std::vector<Case> cases = {
      {"blank series title", [](auto& in) { in.display_title = " "; }, AppError::InvalidImport},
      {"key without id", [](auto& in) { in.provider_media_id.reset(); }, AppError::InvalidImport},
      {"id without key", [](auto& in) { in.provider_key.reset(); }, AppError::InvalidImport},
      {"snapshot without provider",
       [](auto& in) { in.provider_key.reset(); in.provider_media_id.reset(); in.snapshot_json = "{}"; },
       AppError::InvalidImport},
      {"upper-case key", [](auto& in) { in.provider_key = "AniList"; }, AppError::InvalidImport},
      {"confidence above one", [](auto& in) { in.confidence = 1.0000001; }, AppError::InvalidImport},
      {"confidence NaN", [nan](auto& in) { in.confidence = nan; }, AppError::InvalidImport},
      {"negative confidence", [](auto& in) { in.confidence = -0.1; }, AppError::InvalidImport},
      {"no episodes", [](auto& in) { in.episodes.clear(); }, AppError::InvalidImport},
      {"25 episodes", [](auto& in) { in.episodes.resize(25, in.episodes[0]); }, AppError::InvalidImport},
      {"snapshot of one byte", [](auto& in) { in.snapshot_json = "1"; }, AppError::InvalidImport},
      {"snapshot not JSON", [](auto& in) { in.snapshot_json = "{x}"; }, AppError::InvalidImport},
      {"episode number 010", [](auto& in) { in.episodes[0].episode_number = "010"; }, AppError::InvalidImport},
      {"episode number 10.50", [](auto& in) { in.episodes[0].episode_number = "10.50"; }, AppError::InvalidImport},
      {"episode number 10.", [](auto& in) { in.episodes[0].episode_number = "10."; }, AppError::InvalidImport},
      {"episode kind OVA", [](auto& in) { in.episodes[0].episode_kind = "ova"; }, AppError::InvalidImport},
      {"episode title with trailing tab", [](auto& in) { in.episodes[0].display_title = "Ep\t"; },
       AppError::InvalidMediaFile},
      {"path with line feed", [](auto& in) { in.episodes[0].media_path = "/a\n"; }, AppError::InvalidMediaFile},
      {"path over 4096 bytes", [](auto& in) { in.episodes[0].media_path = std::string(4097, 'p'); },
       AppError::InvalidMediaFile},
      {"season 0", [](auto& in) { in.episodes[0].season_number = 0; }, AppError::InvalidMediaFile},
      {"season 1001", [](auto& in) { in.episodes[0].season_number = 1001; }, AppError::InvalidMediaFile},
  };
  // Each case changes a fresh one-episode matched draft in a single way, so the error comes from
  // that change alone.
  for (const auto& c : cases) {
    auto input = import_of(1, "21");
    c.change(input);
    auto result = import_anime_draft(db(), input, at(0));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // No case left a series behind, so each rule is checked before anything is written.
  EXPECT_EQ(count("anime_series"), 0);

  // The values just inside each rule: confidence 1.0, a path of exactly 4096 bytes, episode number
  // 0 and the two-byte snapshot {}.
  auto edges = import_of(1, "21");
  edges.confidence = 1.0;
  edges.episodes[0].media_path = "/" + std::string(4095, 'p');
  edges.episodes[0].episode_number = "0";
  edges.snapshot_json = "{}";
  EXPECT_EQ(import(edges).imported, 1u);
  auto zero = import_of(1, "22");
  zero.confidence = 0.0;
  // Confidence 0.0 is the accepted lower edge.
  EXPECT_EQ(import(zero).imported, 1u);
}

TEST_F(AnimeCatalogue, MoreEpisodesOfAnImportedEntryJoinItsSeries) {
  // A later import matched to the same provider entry joins the existing series and link instead
  // of making new ones, so 12 plus 12 episodes gives 24 under one series.
  auto first = import(import_of(12, "154587", "Frieren: Beyond Journey's End"), at(1));
  // Episodes 13 to 24, matched to the same AniList entry a week later.
  auto later = import_of(0, "154587", "Frieren: Beyond Journey's End (later)");
  later.confidence = 0.6;
  later.snapshot_json = R"({"format":"TV","episodes":28})";
  for (int n = 13; n <= 24; ++n) later.episodes.push_back(testing::import_episode(std::to_string(n)));
  auto second = import(later, at(2));
  EXPECT_EQ(second.imported, 12u);
  EXPECT_EQ(second.series_uid, first.series_uid);
  EXPECT_EQ(second.provider_link_uid, first.provider_link_uid);
  EXPECT_EQ(count("anime_series"), 1);
  // The series keeps its first title.
  EXPECT_EQ(rows("SELECT display_title, (SELECT count(*) FROM anime_episodes) FROM anime_series"),
            (std::vector<std::string>{"Frieren: Beyond Journey's End|24"}));
  // The link keeps its first confidence and creation time, even though the later draft gave 0.6.
  EXPECT_EQ(rows("SELECT confidence, created_at FROM anime_series_provider_links"),
            (std::vector<std::string>{"0.900000|" + format_rfc3339(at(1))}));
  // Only the snapshot is replaced by the later one.
  EXPECT_EQ(rows("SELECT snapshot_json FROM anime_provider_media_snapshots"),
            (std::vector<std::string>{R"({"format":"TV","episodes":28})"}));
}

TEST_F(AnimeCatalogue, StorageConflictsRollTheWholeImportBack) {
  import(import_of(1, "21"));
  // The series already has episode 1 of season 1.
  auto again = import_anime_draft(db(), import_of(1, "21"), at(1));
  // Reusing a season and episode the series already has passes the request rules and is refused in
  // storage as a Database error.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), AppError::Database);

  // Two identical episodes in one draft also fail in storage.
  auto twice = import_of(2);
  twice.episodes[1] = twice.episodes[0];
  auto duplicate = import_anime_draft(db(), twice, at(2));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), AppError::Database);
  // The counts match the first import alone, so nothing from either failed import remains.
  EXPECT_EQ(count("anime_series"), 1);
  EXPECT_EQ(count("immersion_episodes"), 1);
}

TEST_F(AnimeCatalogue, SavingASnapshotTwiceKeepsOneRowWithTheFirstUid) {
  // The key is trimmed before it is stored, so the second save under anilist finds this row.
  ASSERT_TRUE(save_provider_media_snapshot(db(), " anilist ", "21", "{\"a\":1}", at(1)).ok());
  auto first = rows("SELECT uid FROM anime_provider_media_snapshots");
  ASSERT_TRUE(save_provider_media_snapshot(db(), "anilist", "21", "[2]", at(2)).ok());
  // The row is updated in place: its uid stays the first one, while the JSON and fetched_at take
  // the second save's values.
  EXPECT_EQ(rows("SELECT uid, provider_key, snapshot_json, fetched_at FROM anime_provider_media_snapshots"),
            (std::vector<std::string>{first.at(0) + "|anilist|[2]|" + format_rfc3339(at(2))}));
  // Invalid JSON, a key with capitals and an empty media id are each refused as InvalidImport.
  EXPECT_EQ(save_provider_media_snapshot(db(), "anilist", "21", "x", at(3)).error(), AppError::InvalidImport);
  EXPECT_EQ(save_provider_media_snapshot(db(), "Ani", "21", "{}", at(3)).error(), AppError::InvalidImport);
  EXPECT_EQ(save_provider_media_snapshot(db(), "anilist", "", "{}", at(3)).error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno::database
