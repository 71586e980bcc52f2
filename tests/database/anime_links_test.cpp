// Readers of anime links and the two link edits: renumbering and unlinking.

#include "database/anime_links.hpp"

#include "anime_store_support.hpp"

namespace yarno::database {
namespace {

using testing::at;

// The fixture imports two episodes matched to media "21". It keeps the receipt, the first
// immersion episode and the anime episode joined to it through anime_episode_media_links.
class AnimeLinks : public testing::AnimeStoreTest {
 protected:
  void SetUp() override {
    AnimeStoreTest::SetUp();
    receipt_ = import(testing::import_of(2, "21"));
    episode_ = receipt_.first_episode_uid;
    anime_episode_ = rows("SELECT anime_episode_uid FROM anime_episode_media_links WHERE immersion_episode_uid='" +
                          episode_ + "'").at(0);
  }

  void add_link(const std::string& uid, const std::string& key, const std::string& media_id,
                const std::string& state = "confirmed") {
    // The insert is positional, so it must follow the table's column order. Confirmed links get
    // user_confirmed provenance and 't' in the ninth column; other states get automatic and NULL.
    const bool confirmed = state == "confirmed";
    exec("INSERT INTO anime_series_provider_links VALUES('" + uid + "','" + receipt_.series_uid + "','" + key + "','" +
         media_id + "','" + state + "','" + (confirmed ? "user_confirmed" : "automatic") + "',NULL,'t'," +
         (confirmed ? "'t'" : "NULL") + ",NULL)");
  }

  // Puts an outbox row for the linked anime episode, with a completion of its own.
  void add_outbox(const std::string& n, const std::string& status, const std::string& last_error = "",
                  const std::string& created = "2026-01-01T00:00:00+00:00") {
    // The uids append n to fixed prefixes, so n must be exactly two characters for each uid to be
    // well-formed and distinct per call.
    const std::string attempt = "00000000-0000-7000-8000-0000000001" + n;
    const std::string completion = "00000000-0000-7000-8000-0000000002" + n;
    exec("INSERT INTO anime_playback_attempts VALUES('" + attempt + "','" + anime_episode_ + "','" + episode_ +
         "','2026-01-01T00:00:00Z','2026-01-01T00:00:00Z',1,1,'2026-01-01T00:00:00Z','manual')");
    // The second character of n becomes the seconds digit, so completions made with "01".."09" get
    // rising times and the later call has the newest completion.
    exec("INSERT INTO anime_episode_completions VALUES('" + completion + "','" + anime_episode_ + "','" + attempt +
         "','2026-01-01T00:00:0" + n.substr(1) + "Z','manual')");
    // Each outbox row targets season 1, episode "1", regular, with a fixed next_attempt_at. An
    // empty last_error is stored as NULL.
    exec("INSERT INTO anime_provider_progress_outbox(uid,provider_key,provider_link_uid,completion_uid,"
         "anime_episode_uid,intent_type,season_number,episode_number,episode_kind,status,created_at,updated_at,"
         "next_attempt_at,last_error) VALUES('00000000-0000-7000-8000-0000000003" + n + "','anilist','" +
         *receipt_.provider_link_uid + "','" + completion + "','" + anime_episode_ +
         "','episode_completed',1,'1','regular','" + status + "','" + created + "','x','2030-01-01T00:00:00Z'," +
         (last_error.empty() ? "NULL" : "'" + last_error + "'") + ")");
  }

  AnimeImportReceipt receipt_;
  std::string episode_;
  std::string anime_episode_;
};

// The provider key is trimmed, so " anilist " resolves, while "Ani" is refused for its uppercase
// letters. An unknown key gives an empty optional rather than an error, and a malformed series uid
// is refused.
TEST_F(AnimeLinks, ProviderLinkReaders) {
  auto active = active_series_provider_link(db(), receipt_.series_uid, " anilist ");
  ASSERT_TRUE(active.ok());
  ASSERT_TRUE(active->has_value());
  EXPECT_EQ((*active)->uid, *receipt_.provider_link_uid);
  EXPECT_EQ((*active)->provider_media_id, "21");
  EXPECT_EQ((*active)->confidence, 0.9);
  EXPECT_EQ((*active)->link_state, "confirmed");
  EXPECT_FALSE((*active)->superseded_at.has_value());
  EXPECT_FALSE(active_series_provider_link(db(), receipt_.series_uid, "kitsu")->has_value());
  EXPECT_EQ(active_series_provider_link(db(), "x", "anilist").error(), AppError::InvalidImport);
  EXPECT_EQ(active_series_provider_link(db(), receipt_.series_uid, "Ani").error(), AppError::InvalidImport);

  // A proposed link is returned by the per-series reader but not by the per-media reader, which
  // takes only confirmed links.
  add_link("00000000-0000-7000-8000-00000000000a", "kitsu", "5", "proposed");
  auto proposed = active_series_provider_link(db(), receipt_.series_uid, "kitsu");
  ASSERT_TRUE(proposed.ok() && proposed->has_value());
  EXPECT_EQ((*proposed)->link_state, "proposed");
  EXPECT_FALSE(active_series_provider_link_for_media(db(), "kitsu", "5")->has_value());

  auto for_media = active_series_provider_link_for_media(db(), "anilist", "21");
  ASSERT_TRUE(for_media.ok() && for_media->has_value());
  EXPECT_EQ((*for_media)->series_uid, receipt_.series_uid);
  // Once no local episode plays the series, the entry no longer counts as linked.
  exec("DELETE FROM anime_episode_media_links");
  EXPECT_FALSE(active_series_provider_link_for_media(db(), "anilist", "21")->has_value());
}

// The anilist link wins even though "aaa" sorts before it. The snapshot JSON fills format,
// episodes and cover. last_completion is the newest completion ("02"), and last_progress comes
// from the later outbox row.
TEST_F(AnimeLinks, FullLinkPrefersAniListAndReadsSnapshotCompletionAndProgress) {
  add_link("00000000-0000-7000-8000-00000000000a", "aaa", "5");
  exec("INSERT INTO anime_provider_media_snapshots VALUES('s1','anilist','21','{\"format\":\"OVA\",\"episodes\":2,"
       "\"coverImageUrl\":\"https://s4.anilist.co/c.png\"}','x')");
  add_outbox("01", "submitted", "", "2026-01-01T00:00:01+00:00");
  add_outbox("02", "failed", "boom", "2026-01-01T00:00:02+00:00");
  auto link = anime_episode_link_for_immersion_episode(db(), episode_);
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link->has_value());
  const auto& record = **link;
  EXPECT_EQ(record.series_uid, receipt_.series_uid);
  EXPECT_EQ(record.anime_episode_uid, anime_episode_);
  EXPECT_EQ(record.series_title, "Show");
  EXPECT_EQ(record.episode_number, "1");
  EXPECT_EQ(record.provider_key, "anilist");
  EXPECT_EQ(record.provider_media, (integrations::anime::ProviderMediaSnapshotSummary{
                                       "OVA", 2u, std::string("https://s4.anilist.co/c.png")}));
  ASSERT_TRUE(record.last_completion.has_value());
  EXPECT_EQ(record.last_completion->uid, "00000000-0000-7000-8000-000000000202");
  ASSERT_TRUE(record.last_progress.has_value());
  EXPECT_EQ(record.last_progress->status, "failed");
  EXPECT_EQ(record.last_progress->last_error, "boom");

  // Without the AniList link the smallest other key is chosen, and its snapshot shows no cover.
  exec("DELETE FROM anime_provider_progress_outbox");
  exec("DELETE FROM anime_series_provider_links WHERE provider_key='anilist'");
  add_link("00000000-0000-7000-8000-00000000000b", "zzz", "6");
  exec("INSERT INTO anime_provider_media_snapshots VALUES('s2','aaa','5','{\"format\":\"TV\","
       "\"coverImageUrl\":\"https://s4.anilist.co/c.png\"}','x')");
  // With the anilist link gone, "aaa" is chosen over "zzz". Its snapshot has no "episodes" key, so
  // that field is empty.
  auto other = anime_episode_link_for_immersion_episode(db(), episode_);
  ASSERT_TRUE(other.ok() && other->has_value());
  EXPECT_EQ((*other)->provider_key, "aaa");
  EXPECT_EQ((*other)->provider_media,
            (integrations::anime::ProviderMediaSnapshotSummary{"TV", std::nullopt, std::nullopt}));
  // All outbox rows were deleted above, so no progress is reported.
  EXPECT_FALSE((*other)->last_progress.has_value());
}

// The JSON repeats the "episodes" key. That makes the whole summary default-constructed, yet the
// link itself still resolves.
TEST_F(AnimeLinks, AnUnreadableSnapshotLeavesTheSummaryEmpty) {
  exec("INSERT INTO anime_provider_media_snapshots VALUES('s1','anilist','21','{\"format\":\"TV\",\"episodes\":0,"
       "\"episodes\":3}','x')");
  auto link = anime_episode_link_for_immersion_episode(db(), episode_);
  ASSERT_TRUE(link.ok() && link->has_value());
  EXPECT_EQ((*link)->provider_media, integrations::anime::ProviderMediaSnapshotSummary{});
  EXPECT_EQ((*link)->provider_key, "anilist");
}

TEST_F(AnimeLinks, BareAnimeEpisodeAndMissingLinks) {
  auto bare = anime_episode_for_immersion_episode(db(), episode_);
  ASSERT_TRUE(bare.ok() && bare->has_value());
  // Fields in order: anime episode uid, series uid, season 1, number "1", kind regular, language
  // "ja".
  EXPECT_EQ(**bare, (AnimeEpisodeRecord{anime_episode_, receipt_.series_uid, 1, "1", "regular", "ja"}));
  EXPECT_FALSE(anime_episode_for_immersion_episode(db(), new_uid_v7())->has_value());
  EXPECT_FALSE(anime_episode_link_for_immersion_episode(db(), new_uid_v7())->has_value());
  // An unknown but well-formed uid gives an empty optional, while a malformed one is refused.
  EXPECT_EQ(anime_episode_link_for_immersion_episode(db(), "nope").error(), AppError::InvalidImport);
  // Once the language is no longer "ja", neither reader finds the episode.
  exec("UPDATE anime_episodes SET language_code='en'");
  EXPECT_FALSE(anime_episode_for_immersion_episode(db(), episode_)->has_value());
  EXPECT_FALSE(anime_episode_link_for_immersion_episode(db(), episode_)->has_value());
}

// The number " 7.5 " is stored trimmed. Every non-submitted outbox row takes the new season,
// number and kind. needs_user_action rows with the two connection errors keep their status and
// error. The row with another error returns to pending with error and next_attempt_at cleared. The
// failed row stays failed but is cleared too, and the submitted row is left as it was.
TEST_F(AnimeLinks, RenumberingCarriesIntoOpenOutboxRows) {
  add_outbox("01", "needs_user_action", "AniList disconnected before sync");
  add_outbox("02", "needs_user_action", "connection changed before sync intent became current");
  add_outbox("03", "needs_user_action", "AniList asked the user");
  add_outbox("04", "failed", "timeout");
  add_outbox("05", "submitted");
  ASSERT_TRUE(update_linked_anime_episode_number(db(), episode_, 2, " 7.5 ", "special", at(9)).ok());
  const std::string t = format_rfc3339(at(9));
  EXPECT_EQ(rows("SELECT season_number, episode_number, episode_kind, updated_at FROM anime_episodes WHERE uid='" +
                 anime_episode_ + "'"),
            (std::vector<std::string>{"2|7.5|special|" + t}));
  EXPECT_EQ(rows("SELECT season_number, episode_number, episode_kind, status, last_error, next_attempt_at"
                 " FROM anime_provider_progress_outbox ORDER BY uid"),
            (std::vector<std::string>{
                "2|7.5|special|needs_user_action|AniList disconnected before sync|2030-01-01T00:00:00Z",
                "2|7.5|special|needs_user_action|connection changed before sync intent became current|"
                "2030-01-01T00:00:00Z",
                "2|7.5|special|pending|<null>|<null>",
                "2|7.5|special|failed|<null>|<null>",
                "1|1|regular|submitted|<null>|2030-01-01T00:00:00Z",
            }));
  // The cases refuse season 0 and 1001, the non-canonical "01", the unknown kind "ova" and an
  // unknown immersion episode.
  for (std::uint32_t season : {0u, 1001u})
    EXPECT_EQ(update_linked_anime_episode_number(db(), episode_, season, "1", "regular", at(10)).error(),
              AppError::InvalidImport);
  EXPECT_EQ(update_linked_anime_episode_number(db(), episode_, 1, "01", "regular", at(10)).error(),
            AppError::InvalidImport);
  EXPECT_EQ(update_linked_anime_episode_number(db(), episode_, 1, "1", "ova", at(10)).error(), AppError::InvalidImport);
  EXPECT_EQ(update_linked_anime_episode_number(db(), new_uid_v7(), 1, "1", "regular", at(10)).error(),
            AppError::InvalidImport);
  // Episode 2 of season 1 already exists in the series.
  EXPECT_EQ(update_linked_anime_episode_number(db(), episode_, 1, "2", "regular", at(10)).error(), AppError::Database);
  // The failed edits above left the earlier renumbering in the outbox untouched.
  EXPECT_EQ(rows("SELECT episode_number FROM anime_provider_progress_outbox ORDER BY uid LIMIT 1"),
            (std::vector<std::string>{"7.5"}));
}

// The pending row is settled as satisfied with a fixed message, no next attempt and the clock's
// time, while the submitted row is left alone. Only the media link goes: both anime episodes, both
// immersion episodes and the series provider link remain.
TEST_F(AnimeLinks, UnlinkSettlesOpenRowsAndRemovesOnlyTheMediaLink) {
  add_outbox("01", "pending");
  add_outbox("02", "submitted");
  ManualClock clock(at(20));
  ASSERT_TRUE(unlink_immersion_episode_from_anime(db(), episode_, clock).ok());
  EXPECT_EQ(rows("SELECT status, last_error, next_attempt_at, updated_at FROM anime_provider_progress_outbox ORDER BY uid"),
            (std::vector<std::string>{
                "satisfied|local anime link removed before sync|<null>|" + format_rfc3339(at(20)),
                "submitted|<null>|2030-01-01T00:00:00Z|x",
            }));
  EXPECT_FALSE(anime_episode_link_for_immersion_episode(db(), episode_)->has_value());
  EXPECT_EQ(count("anime_episodes"), 2);
  EXPECT_EQ(count("immersion_episodes"), 2);
  EXPECT_EQ(count("anime_series_provider_links"), 1);

  // A second unlink finds no link and is refused as InvalidImport, like a malformed uid.
  auto again = unlink_immersion_episode_from_anime(db(), episode_, clock);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "invalid import");
  EXPECT_EQ(unlink_immersion_episode_from_anime(db(), "nope", clock).error(), AppError::InvalidImport);
}

}  // namespace
}  // namespace yarno::database
