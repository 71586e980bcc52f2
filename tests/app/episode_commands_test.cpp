// The episode library commands through the dispatcher with a scripted open panel: adding a
// file or a folder (order, skipped entries, the library limit, racing additions), cancelling,
// the list and detail pages with their file checks, relinking a moved video, word page
// arguments and the window rule.

#include <gtest/gtest.h>

#include <set>

#include "app/window_roles.hpp"
#include "core/sha256.hpp"
#include "episode_test_support.hpp"

namespace yarno::app {
namespace {

using namespace std::chrono_literals;
using testing::EpisodeCommandsTest;
using testing::keys_of;
using testing::kCompanion;

// The exact rejection text for any unusable choice: a wrong extension, a missing path, a directory
// where a file is expected, or an episode id that names nothing. It is compared as a whole string,
// so any change to the wording breaks these tests.
constexpr const char* kInvalidMedia = "INVALID_MEDIA:Choose a supported local video file.";
// The rejection text once the library is full; the tests below show the limit is 24 episodes,
// whether they arrive one by one, as a folder, or from calls running together.
constexpr const char* kLibraryFull = "EPISODE_LIMIT:Your local episode library is full.";

// These names keep brackets, dashes and spaces in the title, because the title is the file name
// minus its extension; these constants check that nothing else is stripped.
const std::string kFrieren01 = "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE].mkv";
const std::string kFrieren02 = "[SubsPlease] Sousou no Frieren - 02 (1080p) [6A3E2B1D].mkv";

// These helpers wrap the dispatcher calls and unwrap the resolved reply, so each test reads as a
// plain sequence of library actions against the scripted panel.
class EpisodeLibraryTest : public EpisodeCommandsTest {
 protected:
  // The resolved reply of list_episodes: an array of row objects, which is an empty array when the
  // library is empty.
  Json list() { return resolved(call("list_episodes")); }
  // A multiset keeps equal titles twice and ignores the listing order, so tests compare which
  // titles exist, not their sort.
  std::multiset<std::string> titles() {
    std::multiset<std::string> out;
    for (const auto& row : list()) out.insert(row["title"].get<std::string>());
    return out;
  }
  Json detail(const std::string& id) { return resolved(call("get_episode_detail", {{"episodeId", id}})); }
  // This scripts the next panel answer and then adds one file. It answers the new episode id, or
  // an empty string when the reply is no object, such as the null from a cancelled panel; callers
  // guard that with ASSERT_FALSE(id.empty()).
  std::string add_file(const std::filesystem::path& path) {
    answer(path);
    Json page = resolved(call("add_local_episode"));
    return page.is_object() ? page["episode"]["episodeId"].get<std::string>() : "";
  }
};

// Of six entries only two count: c.txt has another type, sub/d.mkv sits one level down, and
// link.mkv is a symlink even though its target is a video. Only regular files of a supported type
// directly in the chosen folder are imported.
TEST_F(EpisodeLibraryTest, AFolderImportsItsVideosByNameAndSkipsOtherFilesLinksAndSubfolders) {
  auto season = folder("Frieren S1");
  file("b.mkv", season);
  file("A.mp4", season);
  file("c.txt", season);
  file("sub/d.mkv", season);
  auto outside = file("outside.mkv");
  std::filesystem::create_symlink(outside, season / "link.mkv");

  answer(season);
  Json receipt = resolved(call("add_local_episode_folder"));
  // keys_of yields an ordered vector, so the key order of the receipt is part of what is checked.
  EXPECT_EQ(keys_of(receipt), (std::vector<std::string>{"imported", "firstEpisode"}));
  EXPECT_EQ(receipt["imported"], 2);
  const Json& first = receipt["firstEpisode"];
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"episode", "animeLink", "vocabulary"}));
  // A.mp4 was created after b.mkv yet comes first, so the import order follows the names, not the
  // order of creation.
  EXPECT_EQ(first["episode"]["title"], "A");
  // A newly imported video has no subtitles yet, and it has no anime link or vocabulary until it
  // is matched.
  EXPECT_EQ(first["episode"]["subtitleReady"], false);
  EXPECT_EQ(first["episode"]["mediaAvailable"], true);
  EXPECT_TRUE(first["animeLink"].is_null());
  EXPECT_TRUE(first["episode"]["animeLink"].is_null());
  EXPECT_TRUE(first["vocabulary"].is_null());

  EXPECT_EQ(titles(), (std::multiset<std::string>{"A", "b"}));
  // Stored media paths are the canonical folder joined with the file name, so the expected values
  // are built from canonical(season) rather than the raw temporary path.
  EXPECT_EQ(rows("SELECT display_title, media_path FROM immersion_episodes ORDER BY display_title"),
            (std::vector<std::string>{"A|" + (std::filesystem::canonical(season) / "A.mp4").native(),
                                      "b|" + (std::filesystem::canonical(season) / "b.mkv").native()}));
  // Exactly one panel request was made, in folder mode (true) and with no filter (nullopt).
  EXPECT_EQ(chooser_->requests(), (std::vector<ScriptedFileChooser::Request>{{true, std::nullopt}}));
}

// None of these choices holds a regular video directly inside: the video may be nested, reached
// only through a symlink, or of an unsupported type (.srt, .mpg). The path may also not exist or
// be a plain file where a folder is expected.
TEST_F(EpisodeLibraryTest, FoldersWithoutADirectVideoAddNothing) {
  auto only_sub = folder("nested");
  file("Season 1/01.mkv", only_sub);
  auto only_link = folder("links");
  std::filesystem::create_symlink(file("real.mkv"), only_link / "01.mkv");
  auto other_types = folder("others");
  file("01.srt", other_types);
  file("01.mpg", other_types);

  // dir_.path() / "missing" is never created, and the last entry is a file, not a folder.
  for (const auto& chosen : {only_sub, only_link, other_types, dir_.path() / "missing", file("a file.mkv")}) {
    answer(chosen);
    EXPECT_EQ(rejected(call("add_local_episode_folder")), kInvalidMedia) << chosen;
  }
  EXPECT_EQ(episode_count(), 0);
}

TEST_F(EpisodeLibraryTest, AChosenFileBecomesAnEpisodeTitledByItsName) {
  struct Case {
    std::string name;
    std::string title;
  };
  // The last extension is dropped even in capitals (.MKV) and surrounding spaces are trimmed. "
  // .webm" trims to ".webm", and that becomes the title instead of an empty one.
  const Case cases[] = {
      {kFrieren01, "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]"},
      {"[Erai-raws] Kusuriya no Hitorigoto - 05 [1080p][Multiple Subtitle].MKV",
       "[Erai-raws] Kusuriya no Hitorigoto - 05 [1080p][Multiple Subtitle]"},
      {"  Episode 01  .mp4", "Episode 01"},
      {"   .webm", ".webm"},
  };
  for (const auto& c : cases) {
    std::string id = add_file(file(c.name));
    ASSERT_FALSE(id.empty()) << c.name;
    EXPECT_EQ(detail(id)["episode"]["title"], c.title) << c.name;
  }
  const auto requests = chooser_->requests();
  ASSERT_FALSE(requests.empty());
  // The single-file panel offers exactly these six extensions in this order; .mpg and .srt are not
  // among them, which matches the refusals in the next test.
  EXPECT_EQ(requests.front().filter, (FileFilter{"Video", {"mkv", "mp4", "m4v", "webm", "mov", "avi"}}));
  // The single-file panel is not in folder mode, unlike the folder import above.
  EXPECT_FALSE(requests.front().folder);
}

// The choices are a subtitle file, an unsupported video type, a path that was never created, and a
// directory whose name ends in .mkv. Each is refused with the same text.
TEST_F(EpisodeLibraryTest, AFileThatIsNoSupportedVideoIsRefused) {
  for (const auto& chosen : {file("Frieren - 01.srt"), file("Frieren - 01.mpg"), dir_.path() / "gone.mkv",
                             folder("folder.mkv")}) {
    answer(chosen);
    EXPECT_EQ(rejected(call("add_local_episode")), kInvalidMedia) << chosen;
  }
  EXPECT_EQ(episode_count(), 0);
}

// Files are not deduplicated by path. Two additions of one file give two ids and two rows that
// share one media_path, read here as "1|2" (distinct paths | rows).
TEST_F(EpisodeLibraryTest, TheSameFileAddedTwiceIsTwoEpisodes) {
  auto video = file(kFrieren01);
  std::string first = add_file(video);
  std::string second = add_file(video);
  EXPECT_NE(first, second);
  EXPECT_EQ(rows("SELECT count(DISTINCT media_path), count(*) FROM immersion_episodes"),
            (std::vector<std::string>{"1|2"}));
}

// A null panel answer resolves each command to null and writes nothing. The relink with a made-up
// id also reaches the panel, so the panel opens before the id is looked up.
TEST_F(EpisodeLibraryTest, CancellingAPanelAnswersNullAndChangesNothing) {
  store_episodes(1);
  const std::string id = list()[0]["episodeId"];
  const auto before = rows("SELECT * FROM immersion_episodes");
  const std::pair<const char*, Json> calls[] = {
      {"add_local_episode", Json::object()},
      {"add_local_episode_folder", Json::object()},
      {"relink_episode_media", {{"episodeId", id}}},
      {"relink_episode_media", {{"episodeId", "not-an-episode"}}},
  };
  for (const auto& [name, args] : calls) {
    answer(std::nullopt);
    Json reply = resolved(call(name, args));
    EXPECT_TRUE(reply.is_null()) << name;
  }
  // The whole table is compared row by row, so no column of the stored episode may change on
  // cancel.
  EXPECT_EQ(rows("SELECT * FROM immersion_episodes"), before);
  // Four requests prove a panel opened for every call, including the one with an unknown id.
  EXPECT_EQ(chooser_->requests().size(), 4u);
}

// With 23 episodes stored, a folder of five videos imports only "Frieren - 01", the first by name,
// reaching 24. After that, both the folder and a single file are refused and the count stays 24.
TEST_F(EpisodeLibraryTest, AFolderFillsTheLibraryUpToItsLimit) {
  auto season = folder("season");
  for (int i = 1; i <= 5; ++i) file("Frieren - 0" + std::to_string(i) + ".mkv", season);

  store_episodes(23);
  answer(season);
  Json receipt = resolved(call("add_local_episode_folder"));
  EXPECT_EQ(receipt["imported"], 1);
  EXPECT_EQ(receipt["firstEpisode"]["episode"]["title"], "Frieren - 01");
  EXPECT_EQ(episode_count(), 24);
  EXPECT_EQ(list().size(), 24u);

  answer(season);
  EXPECT_EQ(rejected(call("add_local_episode_folder")), kLibraryFull);
  answer(file(kFrieren01));
  EXPECT_EQ(rejected(call("add_local_episode")), kLibraryFull);
  EXPECT_EQ(episode_count(), 24);
}

// The files are created from 1030 down to 1001, yet the import takes 1001 through 1024 by name.
// That gives 24 imported, a first title of 1001 and a largest stored title of 1024.
TEST_F(EpisodeLibraryTest, AFolderOfMoreThan24VideosAddsTheFirst24ByName) {
  auto season = folder("long season");
  for (int i = 30; i >= 1; --i) file("One Piece - " + std::to_string(1000 + i) + ".mkv", season);
  answer(season);
  Json receipt = resolved(call("add_local_episode_folder"));
  EXPECT_EQ(receipt["imported"], 24);
  EXPECT_EQ(receipt["firstEpisode"]["episode"]["title"], "One Piece - 1001");
  auto stored = rows("SELECT max(display_title) FROM immersion_episodes");
  EXPECT_EQ(stored, (std::vector<std::string>{"One Piece - 1024"}));
}

// With 20 stored there is room for 4. Six folders of three videos and four single files are
// dispatched together, with every panel answer scripted beforehand. Whatever the interleaving, the
// created episodes must sum to exactly 4 and every refusal must be kLibraryFull.
TEST_F(EpisodeLibraryTest, RacingAdditionsNeverPassTheLimit) {
  store_episodes(20);
  std::vector<std::pair<std::string, Json>> calls;
  for (int f = 0; f < 6; ++f) {
    auto season = folder("season " + std::to_string(f));
    for (int i = 1; i <= 3; ++i) file("Dandadan - 0" + std::to_string(i) + ".mkv", season);
    answer(season);
    calls.emplace_back("add_local_episode_folder", Json::object());
  }
  for (int i = 0; i < 4; ++i) {
    answer(file("single " + std::to_string(i) + ".mkv"));
    calls.emplace_back("add_local_episode", Json::object());
  }
  int created = 0;
  for (const auto& r : call_together(calls)) {
    if (r->resolved) {
      // A folder receipt carries an "imported" count. A single-file reply is a detail page without
      // that key, so it counts as one episode.
      created += r->resolved->contains("imported") ? r->resolved->at("imported").get<int>() : 1;
    } else {
      EXPECT_EQ(r->rejected, kLibraryFull);
    }
  }
  EXPECT_EQ(created, 4);
  EXPECT_EQ(episode_count(), 24);
}

// An empty library resolves to an array, not null.
TEST_F(EpisodeLibraryTest, AnEmptyLibraryListsAsAnEmptyArray) {
  Json rows = list();
  EXPECT_TRUE(rows.is_array());
  EXPECT_TRUE(rows.empty());
}

// Moving the file makes the list row and the detail page report mediaAvailable false, even though
// the stored path is unchanged. Availability is checked against the file system each time a page
// is read.
TEST_F(EpisodeLibraryTest, AMovedVideoStaysListedAsUnavailableUntilItIsRelinked) {
  auto video = file(kFrieren01);
  std::string id = add_file(video);
  Json row = list()[0];
  // The list row's keys are fixed in this order.
  EXPECT_EQ(keys_of(row), (std::vector<std::string>{"episodeId", "title", "subtitleReady", "mediaAvailable",
                                                    "subtitleSourceAvailable", "lastOpenedAt", "animeLink"}));
  EXPECT_EQ(row["mediaAvailable"], true);

  auto moved = folder("moved") / kFrieren01;
  std::filesystem::rename(video, moved);
  EXPECT_EQ(list()[0]["mediaAvailable"], false);
  EXPECT_EQ(detail(id)["episode"]["mediaAvailable"], false);

  // A file of another type is refused and the old path stays.
  answer(file("Frieren - 01.srt"));
  EXPECT_EQ(rejected(call("relink_episode_media", {{"episodeId", id}})), kInvalidMedia);
  // The refused relink left the original canonical path in place, even though the file is no
  // longer there.
  EXPECT_EQ(rows("SELECT media_path FROM immersion_episodes"),
            (std::vector<std::string>{(std::filesystem::canonical(dir_.path()) / kFrieren01).native()}));

  answer(moved);
  Json page = resolved(call("relink_episode_media", {{"episodeId", id}}));
  EXPECT_EQ(page["episode"]["mediaAvailable"], true);
  // The relink restores availability and keeps the title taken from the original name; only
  // media_path changes, to the canonical path of the moved file.
  EXPECT_EQ(page["episode"]["title"], "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]");
  EXPECT_EQ(rows("SELECT media_path FROM immersion_episodes"),
            (std::vector<std::string>{std::filesystem::canonical(moved).native()}));
}

// Rows list the most recently added first, so second, added 60 s later, leads. Relinking first
// another minute later moves it to the front while its lastOpenedAt stays null. Opening the detail
// page of second reorders nothing.
TEST_F(EpisodeLibraryTest, RelinkingMovesANeverOpenedEpisodeToTheFrontOfItsGroup) {
  std::string first = add_file(file(kFrieren01));
  clock_->advance(60s);
  std::string second = add_file(file(kFrieren02));
  EXPECT_EQ(list()[0]["episodeId"], second);

  clock_->advance(60s);
  answer(file("renamed.mkv"));
  resolved(call("relink_episode_media", {{"episodeId", first}}));
  EXPECT_EQ(list()[0]["episodeId"], first);
  // Opening a page moves nothing.
  detail(second);
  EXPECT_EQ(list()[0]["episodeId"], first);
  EXPECT_TRUE(list()[0]["lastOpenedAt"].is_null());
}

// Both a well-formed id and a free-form id that name no episode open the panel first, which the
// two requests show, and are then refused with kInvalidMedia.
TEST_F(EpisodeLibraryTest, RelinkingAnUnknownEpisodeShowsThePanelAndThenRefuses) {
  answer(file(kFrieren01));
  EXPECT_EQ(rejected(call("relink_episode_media", {{"episodeId", "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e"}})),
            kInvalidMedia);
  answer(file(kFrieren01));
  EXPECT_EQ(rejected(call("relink_episode_media", {{"episodeId", "episode-1"}})), kInvalidMedia);
  EXPECT_EQ(chooser_->requests().size(), 2u);
}

// One episode is added, and an .srt file with two cues is written beside it. A subtitle session is
// inserted, and the episode's subtitle_path, subtitle_sha256 and session_uid are set straight in
// SQL. The episode thus starts with ready subtitles whose stored hash matches the file.
class EpisodeSubtitleTest : public EpisodeLibraryTest {
 protected:
  void SetUp() override {
    id_ = add_file(file(kFrieren01));
    srt_ = file("[SubsPlease] Sousou no Frieren - 01.srt", {},
                "1\n00:00:01,000 --> 00:00:03,500\n魔王を倒した勇者一行の帰還\n\n"
                "2\n00:00:04,000 --> 00:00:06,000\nフリーレン、君はこれからどうするんだ?\n");
    exec("INSERT INTO subtitle_sessions(uid,title,started_at,language_code) VALUES "
         "('0190a3c2-0000-7000-8000-000000000001','Frieren 01','2026-06-01T10:00:00+00:00','ja')");
    exec("UPDATE immersion_episodes SET subtitle_path='" + srt_.native() + "', subtitle_sha256='" +
         sha256_hex(database::testing::read_bytes(srt_)) + "', session_uid='0190a3c2-0000-7000-8000-000000000001'");
  }
  // The list row and the detail page can disagree, so each flag is read from its own command.
  bool listed_source() { return list()[0]["subtitleSourceAvailable"]; }
  bool detail_source() { return detail(id_)["episode"]["subtitleSourceAvailable"]; }

  std::string id_;
  std::filesystem::path srt_;
};

// A file that still exists keeps the list flag true. Only the detail page compares the file
// against the stored hash.
TEST_F(EpisodeSubtitleTest, OneChangedByteOfTheSubtitleFileShowsOnTheDetailPageOnly) {
  EXPECT_TRUE(listed_source());
  EXPECT_TRUE(detail_source());
  EXPECT_EQ(list()[0]["subtitleReady"], true);

  std::string bytes = database::testing::read_bytes(srt_);
  // find("01,000") + 5 is the last '0' of "01,000", so the timestamp becomes "01,001": one byte
  // changes and the length stays the same.
  bytes[bytes.find("01,000") + 5] = '1';
  std::ofstream(srt_, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_TRUE(listed_source());
  EXPECT_FALSE(detail_source());

  // With the stored hash cleared, the detail page still reports false, so a missing hash never
  // counts as a match.
  exec("UPDATE immersion_episodes SET subtitle_sha256=NULL");
  EXPECT_TRUE(listed_source());
  EXPECT_FALSE(detail_source());

  // Only a deleted file turns the list flag false.
  std::filesystem::remove(srt_);
  EXPECT_FALSE(listed_source());
}

TEST_F(EpisodeSubtitleTest, WordPagesAnswerWithinTheOffsetRules) {
  // An episode with subtitles shows the first page of its ranked words; the word page at
  // offset 0 is that page, and an offset past 10,000 is refused.
  Json vocabulary = detail(id_)["vocabulary"];
  ASSERT_FALSE(vocabulary.is_null());
  EXPECT_EQ(resolved(call("get_episode_word_page", {{"episodeId", id_}, {"wordOffset", 0}})), vocabulary);
  // 10,001 fits an unsigned 32-bit value, so it passes the bridge and is refused by the command
  // with the generic error.
  EXPECT_EQ(rejected(call("get_episode_word_page", {{"episodeId", id_}, {"wordOffset", 10'001}})), kGenericPublicError);

  // The bridge refuses what is no unsigned 32-bit offset before anything runs.
  for (const Json& offset : {Json(-1), Json(1.5), Json("12"), Json(4294967296ULL), Json(nullptr)}) {
    // Each of these fails to decode before the command runs: a negative, a fraction, a string,
    // null, and 4294967296 (2^32, one past the largest unsigned 32-bit value). The message names
    // the argument.
    std::string text = rejected(call("get_episode_word_page", {{"episodeId", id_}, {"wordOffset", offset}}));
    EXPECT_NE(text.find("wordOffset"), std::string::npos) << offset;
  }
}

// Without subtitles, the detail page has a null vocabulary and every offset fails with the generic
// error, even 0 and 10,000. Unknown ids, including an empty string, fail with kInvalidMedia on
// both commands.
TEST_F(EpisodeLibraryTest, WordPagesOfEpisodesWithoutSubtitlesOrUnknownEpisodesFail) {
  std::string id = add_file(file(kFrieren01));
  EXPECT_TRUE(detail(id)["vocabulary"].is_null());
  for (int offset : {0, 12, 10'000, 10'001})
    EXPECT_EQ(rejected(call("get_episode_word_page", {{"episodeId", id}, {"wordOffset", offset}})), kGenericPublicError);
  for (const char* unknown : {"0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e", "frieren-01", ""}) {
    EXPECT_EQ(rejected(call("get_episode_detail", {{"episodeId", unknown}})), kInvalidMedia) << unknown;
    EXPECT_EQ(rejected(call("get_episode_word_page", {{"episodeId", unknown}, {"wordOffset", 0}})), kInvalidMedia)
        << unknown;
  }
}

// Every episode command, including the two anime link ones, is refused with kCommandUnavailable
// when called from the companion role. No panel request is recorded, so the role is checked before
// the chooser is shown.
TEST_F(EpisodeLibraryTest, OnlyTheMainWindowMayCallThemAndNoPanelOpensForOthers) {
  const std::string id = "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";
  const std::pair<const char*, Json> calls[] = {
      {"list_episodes", Json::object()},
      {"get_episode_detail", {{"episodeId", id}}},
      {"get_episode_word_page", {{"episodeId", id}, {"wordOffset", 0}}},
      {"add_local_episode", Json::object()},
      {"add_local_episode_folder", Json::object()},
      {"relink_episode_media", {{"episodeId", id}}},
      {"unlink_episode_anime", {{"episodeId", id}}},
      {"update_episode_anime_link",
       {{"input", {{"episodeId", id}, {"seasonNumber", 1}, {"episodeNumber", "1"}, {"episodeKind", "regular"}}}}},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(rejected(call(name, args, kCompanion)), kCommandUnavailable) << name;
  }
  EXPECT_TRUE(chooser_->requests().empty());
}

}  // namespace
}  // namespace yarno::app
