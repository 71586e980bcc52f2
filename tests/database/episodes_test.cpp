// The local episode store: the library limit, input rules, loading, the list order with its
// anime link summaries, opened times, path updates and subtitle relinking.

#include "database/episodes.hpp"

#include <thread>

#include "anime_store_support.hpp"
#include "core/sha256.hpp"
#include "database/anime_characters.hpp"

namespace yarno::database {
namespace {

using testing::at;

// Builds on the anime store fixture, whose import and table helpers the link test below relies on.
class EpisodeStore : public testing::AnimeStoreTest {
 protected:
  // Stores an episode at "/videos/<title>.mkv", so "Pilot" gets "/videos/Pilot.mkv" as later tests
  // expect. A failed store is recorded as a non-fatal failure tagged with the title and returns an
  // empty uid, so the test goes on and later lookups with that uid fail.
  std::string create(const std::string& title, UtcTime now = at(0)) {
    auto uid = create_episode(db(), title, "/videos/" + title + ".mkv", now);
    EXPECT_TRUE(uid.ok()) << title;
    return uid.ok() ? *uid : std::string();
  }
};

// Every refusal, whether it comes from the title or the path, reports InvalidMediaFile. Accepted
// inputs read back with the title trimmed and the path unchanged.
TEST_F(EpisodeStore, CreateChecksTitleAndPathBeforeStoring) {
  struct Case {
    std::string name;
    std::string title;
    std::string path;
    std::optional<std::string> stored_title;  // none: "invalid local media file"
  };
  // 198 letters plus two spaces make 200 characters in all, and that title is stored as the bare
  // 198 letters. The next case has three spaces (201 in all) and is refused, even though it would
  // trim to the same 198 letters. So the length limit applies to the text as given.
  const std::string title198(198, 't');
  // The blank case shows that U+3000 is trimmed as space, while a tab at an end is neither trimmed
  // nor allowed. Paths are bounded in bytes: "/" plus 4095 letters (4096 bytes) is stored and one
  // more byte is refused. The NUL case builds its string with an explicit length of 7 so the NUL
  // stays inside the text.
  const std::vector<Case> cases = {
      {"200 with spaces at the ends", " " + title198 + " ", "/a.mkv", title198},
      {"201 in all", "  " + title198 + " ", "/a.mkv", {}},
      {"tab at an end", "Title\t", "/a.mkv", {}},
      {"control inside", "Ti\x7ftle", "/a.mkv", {}},
      {"blank", " \u3000 ", "/a.mkv", {}},
      {"path of 4096 bytes", "Long path", "/" + std::string(4095, 'p'), "Long path"},
      {"path of 4097 bytes", "Too long", "/" + std::string(4096, 'p'), {}},
      {"empty path", "No path", "", {}},
      {"line feed in path", "LF", "/a\n.mkv", {}},
      {"carriage return in path", "CR", "/a\r.mkv", {}},
      {"NUL in path", "NUL", std::string("/a\0.mkv", 7), {}},
  };
  // Refused cases must not store anything, and `continue` skips the read-back for them.
  for (const auto& c : cases) {
    auto uid = create_episode(db(), c.title, c.path, at(0));
    if (!c.stored_title) {
      ASSERT_FALSE(uid.ok()) << c.name;
      EXPECT_EQ(uid.error(), AppError::InvalidMediaFile) << c.name;
      continue;
    }
    ASSERT_TRUE(uid.ok()) << c.name;
    auto record = episode(db(), *uid);
    ASSERT_TRUE(record.ok()) << c.name;
    EXPECT_EQ(record->title, *c.stored_title) << c.name;
    EXPECT_EQ(record->media_path, c.path) << c.name;
  }
  // Only the two accepted cases, the 200-character title and the 4096-byte path, left a row; the
  // nine refusals wrote nothing.
  EXPECT_EQ(count("immersion_episodes"), 2);
}

// The 25th store fails with the limit text and leaves the count at 24.
TEST_F(EpisodeStore, TheLibraryHoldsTwentyFourEpisodes) {
  for (int i = 0; i < 24; ++i) create("Episode " + std::to_string(i));
  auto refused = create_episode(db(), "One more", "/videos/more.mkv", at(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "local episode library limit reached");
  EXPECT_EQ(count("immersion_episodes"), 24);
  // Episodes of another language do not count toward the limit of "ja".
  exec("UPDATE immersion_episodes SET language_code='en' WHERE uid=(SELECT min(uid) FROM immersion_episodes)");
  // Once one of the 24 is moved to "en", only 23 count toward "ja", so a new episode fits again.
  EXPECT_TRUE(create_episode(db(), "Fits again", "/videos/again.mkv", at(2)).ok());
}

// Two Database handles open the same file. Threads a and c share the first handle and b uses the
// second, so 60 attempts race for 24 places. Exactly 24 succeed, and every other attempt fails
// only with EpisodeLimitReached. So the limit check and the insert never interleave across
// handles.
TEST(EpisodeLibraryRace, TwoConnectionsRacingNeverPassTheLimit) {
  testing::TempDir dir;
  auto first = Database::open(dir.file("race.sqlite3"));
  auto second = Database::open(dir.file("race.sqlite3"));
  ASSERT_TRUE(first.ok() && second.ok());
  std::atomic<int> stored{0};
  std::atomic<int> other_errors{0};
  auto add_many = [&](Database& database, const std::string& prefix) {
    for (int i = 0; i < 20; ++i) {
      auto uid = create_episode(database, prefix + std::to_string(i), "/videos/x.mkv", testing::at(i));
      if (uid.ok()) ++stored;
      else if (uid.error() != AppError::EpisodeLimitReached) ++other_errors;
    }
  };
  // std::thread copies its arguments, so std::ref is needed to hand the Database itself to the
  // lambda's reference parameter.
  std::thread a(add_many, std::ref(**first), "A");
  std::thread b(add_many, std::ref(**second), "B");
  std::thread c(add_many, std::ref(**first), "C");
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(stored.load(), 24);
  EXPECT_EQ(other_errors.load(), 0);
  // The rows are counted through the first handle, so the test checks 24 rows in the file and not
  // only 24 reported successes.
  auto rows = (*first)->with_connection([](Connection& connection) -> Result<std::int64_t> {
    return testing::query_int(connection, "SELECT count(*) FROM immersion_episodes");
  });
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, 24);
}

// A stored episode loads in full with all its optional fields empty.
TEST_F(EpisodeStore, LoadingNeedsTheStoredIdText) {
  std::string uid = create("Pilot");
  auto record = episode(db(), uid);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(*record, (EpisodeRecord{uid, "Pilot", "/videos/Pilot.mkv", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt}));
  std::string upper = uid;
  // Uppercasing each byte gives a text that names the same UUID but differs from the stored text.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The uppercased uid, a text that is not a UUID and a fresh v7 uid that was never stored all
  // fail the same way. Lookup matches the stored text exactly and does not tell malformed ids from
  // unknown ones.
  for (const std::string& id : {upper, std::string("not-a-uuid"), new_uid_v7()}) {
    auto missing = episode(db(), id);
    ASSERT_FALSE(missing.ok()) << id;
    EXPECT_EQ(missing.error(), AppError::InvalidMediaFile);
  }
  // Moving the episode to "en" makes it unreadable, so loading sees only the "ja" library.
  exec("UPDATE immersion_episodes SET language_code='en'");
  EXPECT_EQ(episode(db(), uid).error(), AppError::InvalidMediaFile);
}

TEST_F(EpisodeStore, ListOrderPutsOpenedEpisodesFirst) {
  // With no episodes the summary list is empty rather than an error.
  auto empty = episode_summaries(db());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  std::string older = create("Older", at(1));
  std::string newer = create("Newer", at(2));
  std::string opened_early = create("Opened early", at(3));
  std::string opened_late = create("Opened late", at(4));
  ASSERT_TRUE(mark_episode_opened(db(), opened_early, at(10)).ok());
  ASSERT_TRUE(mark_episode_opened(db(), opened_late, at(11)).ok());
  auto titles = [&] {
    std::vector<std::string> out;
    auto list = episode_summaries(db());
    EXPECT_TRUE(list.ok());
    if (list.ok())
      for (const auto& row : *list) out.push_back(row.episode.title);
    return out;
  };
  // Opened episodes come first, latest opening first. The never-opened ones follow by creation
  // time, newest first.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Opened late", "Opened early", "Newer", "Older"}));

  // Opening the oldest episode later than the others moves it to the front.
  ASSERT_TRUE(mark_episode_opened(db(), older, at(12, 500)).ok());
  EXPECT_EQ(titles(), (std::vector<std::string>{"Older", "Opened late", "Opened early", "Newer"}));
  // Marking an episode opened writes last_opened_at but leaves updated_at at its creation time
  // at(1).
  EXPECT_EQ(rows("SELECT last_opened_at, updated_at FROM immersion_episodes WHERE uid='" + older + "'"),
            (std::vector<std::string>{format_rfc3339(at(12, 500)) + "|" + format_rfc3339(at(1))}));
  // A uid that was never stored is refused with InvalidMediaFile.
  EXPECT_EQ(mark_episode_opened(db(), new_uid_v7(), at(13)).error(), AppError::InvalidMediaFile);
}

TEST_F(EpisodeStore, ListShowsTheAnimeLinkWithItsChosenProviderAndLatestLiveCompletion) {
  auto receipt = import(testing::import_of(1, "21"));
  std::string unlinked = create("Plain");
  // A second link, confirmed and to kitsu 99, is added beside whatever the import created. The
  // summary below still reports anilist 21, the ids that the snapshot and character rows use.
  exec("INSERT INTO anime_series_provider_links VALUES('00000000-0000-7000-8000-0000000000aa','" + receipt.series_uid +
       "','kitsu','99','confirmed','user_confirmed',NULL,'x','x',NULL)");
  // This anilist snapshot for media 21 supplies the format, episode count and cover url expected
  // in provider_media.
  exec("INSERT INTO anime_provider_media_snapshots VALUES('00000000-0000-7000-8000-0000000000ab','anilist','21',"
       "'{\"format\":\"TV\",\"episodes\":12,\"coverImageUrl\":\"https://s4.anilist.co/file/c.jpg\"}','x')");
  // The characters are stored with "Side" first, yet the summary lists "Hero" first, so its order
  // is not the order of storage.
  ASSERT_TRUE(refresh_anime_character_catalog(db(), receipt.series_uid, "anilist", "21",
                                              {{"1", "Side", {}, integrations::anime::CharacterRole::supporting},
                                               {"2", "Hero", {}, integrations::anime::CharacterRole::main}},
                                              at(1))
                  .ok());
  auto list = episode_summaries(db());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  // The list order is not under test here, so each row is picked by its uid.
  const auto& linked = list->at(0).episode.uid == receipt.first_episode_uid ? list->at(0) : list->at(1);
  const auto& plain = list->at(0).episode.uid == unlinked ? list->at(0) : list->at(1);
  EXPECT_FALSE(plain.anime_link.has_value());
  ASSERT_TRUE(linked.anime_link.has_value());
  const auto& link = *linked.anime_link;
  EXPECT_EQ(link.series_uid, receipt.series_uid);
  EXPECT_EQ(link.series_title, "Show");
  EXPECT_EQ(link.season_number, 1u);
  // The episode number comes back as the text "1", and the kind as "regular".
  EXPECT_EQ(link.episode_number, "1");
  EXPECT_EQ(link.episode_kind, "regular");
  EXPECT_EQ(link.provider_key, "anilist");
  EXPECT_EQ(link.provider_media_id, "21");
  EXPECT_EQ(link.provider_media, (integrations::anime::ProviderMediaSnapshotSummary{
                                     "TV", 12u, std::string("https://s4.anilist.co/file/c.jpg")}));
  EXPECT_EQ(link.characters, (std::vector<AnimeSeriesCharacterSummaryRecord>{{"Hero", "main"}, {"Side", "supporting"}}));
  // No completion has been recorded, so latest_completion is empty.
  EXPECT_FALSE(link.latest_completion.has_value());

  // A proposed link alone shows no provider.
  exec("DELETE FROM anime_series_provider_links");
  exec("INSERT INTO anime_series_provider_links VALUES('00000000-0000-7000-8000-0000000000ac','" + receipt.series_uid +
       "','anilist','21','proposed','automatic',0.5,'x',NULL,NULL)");
  auto proposed = episode_summaries(db());
  ASSERT_TRUE(proposed.ok());
  // The unlinked row is skipped. The linked row keeps its series link but has no provider key and
  // an empty snapshot summary.
  for (const auto& row : *proposed) {
    if (!row.anime_link) continue;
    EXPECT_FALSE(row.anime_link->provider_key.has_value());
    EXPECT_EQ(row.anime_link->provider_media, integrations::anime::ProviderMediaSnapshotSummary{});
  }
}

TEST_F(EpisodeStore, PathUpdatesWriteOnlyTheNamedColumn) {
  std::string uid = create("Pilot", at(0));
  // The column is named by text, and each call writes only that column plus updated_at. A media
  // path of exactly 4096 bytes is accepted.
  ASSERT_TRUE(update_episode_path(db(), uid, "subtitle_path", "/subs/pilot.srt", at(5)).ok());
  ASSERT_TRUE(update_episode_path(db(), uid, "media_path", std::string(4096, 'm'), at(6)).ok());
  // The long path is compared inside SQL, so the row prints 1 instead of 4096 letters. updated_at
  // holds the time of the last update, at(6).
  EXPECT_EQ(rows("SELECT media_path=printf('%.4096c','m'), subtitle_path, updated_at FROM immersion_episodes"),
            (std::vector<std::string>{"1|/subs/pilot.srt|" + format_rfc3339(at(6))}));
  struct Case {
    std::string uid;
    std::string column;
    std::string path;
  };
  // The refusals cover any other column, a column text carrying extra SQL, an empty column, an
  // empty or 4097-byte path, a malformed uid and an unknown uid. Each one reports
  // InvalidMediaFile.
  const std::vector<Case> refused = {
      {uid, "display_title", "/x"}, {uid, "media_path=media_path,uid", "/x"}, {uid, "", "/x"},
      {uid, "media_path", ""},      {uid, "media_path", std::string(4097, 'm')}, {"nope", "media_path", "/x"},
      {new_uid_v7(), "media_path", "/x"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(update_episode_path(db(), c.uid, c.column, c.path, at(7)).error(), AppError::InvalidMediaFile)
        << c.column << " " << c.path.size();
  // updated_at still reads at(6), so none of the refused calls touched the row.
  EXPECT_EQ(rows("SELECT updated_at FROM immersion_episodes"), (std::vector<std::string>{format_rfc3339(at(6))}));
}

TEST_F(EpisodeStore, SubtitlesRelinkOnlyToTheSameContent) {
  std::string uid = create("Pilot", at(0));
  const std::string content = "1\n00:00:01,000 --> 00:00:02,000\nこんにちは\n";
  // Before any subtitle hash is stored, relinking fails with SubtitleMismatch.
  EXPECT_EQ(relink_episode_subtitles(db(), uid, "/moved.srt", content, at(1)).error(), AppError::SubtitleMismatch);
  // The session row is added first, so the session_uid set next names an existing session.
  exec("INSERT INTO subtitle_sessions(uid,title,started_at) VALUES('s1','Pilot','x')");
  // The stored hash is the SHA-256 hex of the exact content, and relinking compares it with the
  // hash of the content it is given.
  exec("UPDATE immersion_episodes SET session_uid='s1', subtitle_path='/old.srt', subtitle_sha256='" +
       sha256_hex(content) + "'");

  std::string changed = content;
  // Replacing the final line feed with a space changes the hash, so this content is refused.
  changed.back() = ' ';
  EXPECT_EQ(relink_episode_subtitles(db(), uid, "/moved.srt", changed, at(2)).error(), AppError::SubtitleMismatch);
  ASSERT_TRUE(relink_episode_subtitles(db(), uid, "/moved.srt", content, at(3)).ok());
  // The matching content changes only subtitle_path and updated_at; media_path and session_uid are
  // kept.
  EXPECT_EQ(rows("SELECT media_path, subtitle_path, session_uid, updated_at FROM immersion_episodes"),
            (std::vector<std::string>{"/videos/Pilot.mkv|/moved.srt|s1|" + format_rfc3339(at(3))}));
  // A malformed episode uid is refused with InvalidMediaFile even though the content matches.
  EXPECT_EQ(relink_episode_subtitles(db(), "bad", "/moved.srt", content, at(4)).error(), AppError::InvalidMediaFile);
}

}  // namespace
}  // namespace yarno::database
