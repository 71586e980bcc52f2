// The anime import commands end to end below the front end: previews of real release folders
// matched against the fake AniList, the draft's limits, confirmations with corrections, the
// library limit, a second import of the same series, and the character fetch it starts.

#include "anime_import_test_support.hpp"

#include "core/uuid.hpp"
#include "database/anime_characters.hpp"

namespace yarno::app::testing {
namespace {

// These are three release files of one series. The version suffix in "05v2" still parses as
// episode 5, as the preview test below expects.
const std::vector<std::string> kFrieren = {
    "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE].mkv",
    "[SubsPlease] Sousou no Frieren - 02 (1080p) [6A3E2B1D].mkv",
    "[SubsPlease] Sousou no Frieren - 05v2 (1080p) [0D5C7E21].mkv",
};

// Seven search results in a fixed order. Media 154587 is the one the character pages are scripted
// for. Several entries have no second title, and the last has no count.
std::vector<OJson> frieren_results() {
  return {media_node(154587, "Sousou no Frieren", "Frieren: Beyond Journey's End", "TV", 28),
          media_node(182255, "Sousou no Frieren 2nd Season", "Frieren: Beyond Journey's End Season 2", "TV", 10),
          media_node(170068, "Sousou no Frieren: ●● no Mahou", std::nullopt, "ONA", 10),
          media_node(176496, "Sousou no Frieren Specials", std::nullopt, "SPECIAL", 4),
          media_node(170977, "Sousou no Frieren Recap", std::nullopt, "TV_SHORT", 1),
          media_node(99999, "Frieren", std::nullopt, "MOVIE", 1),
          media_node(21, "One Piece", std::nullopt, "TV", std::nullopt)};
}

Json corrections(std::initializer_list<Json> items) { return Json(items); }

// Picks the proposal by its index in the draft and copies both ids from the draft. The corrections
// default to an empty array.
Json confirm_args(const Json& draft, std::size_t proposal, Json fixes = Json::array()) {
  Json args = Json::object();
  args["draftId"] = draft["draftId"];
  args["proposalId"] = draft["proposals"][proposal]["proposalId"];
  args["corrections"] = std::move(fixes);
  return args;
}

// These are the arguments for import_unmatched_anime_draft: the same as confirm_args but without a
// proposal id.
Json unmatched_args(const Json& draft, Json fixes = Json::array()) {
  Json args = Json::object();
  args["draftId"] = draft["draftId"];
  args["corrections"] = std::move(fixes);
  return args;
}

// A correction is keyed by the row's selectionId and sets only the fields given. A correction with
// every field nullopt leaves its row as previewed, as the confirmation test shows.
Json fix(const Json& item, std::optional<int> season, std::optional<std::string> number,
         std::optional<std::string> kind = std::nullopt) {
  Json out = Json::object();
  out["selectionId"] = item["selectionId"];
  if (season) out["seasonNumber"] = *season;
  if (number) out["episodeNumber"] = *number;
  if (kind) out["episodeKind"] = *kind;
  return out;
}

// The text file in the folder yields no item, so the three videos give three rows. The draft
// expires 1200 seconds after the preview time.
TEST_F(AnimeImportCommandsTest, AFolderPreviewAnswersItsDraftWithTheBestFiveProposals) {
  auto where = release_folder("Sousou no Frieren", kFrieren);
  file("release notes.txt", where, "notes");
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  const UtcTime previewed = clock_->now();

  Json draft = preview_folder(where);
  // keys_of compares the keys in order, so a reordered or extra field fails the test.
  EXPECT_EQ(keys_of(draft), (std::vector<std::string>{"draftId", "expiresAt", "items", "proposals", "offline"}));
  EXPECT_TRUE(Uuid::parse(draft["draftId"].get<std::string>()).has_value());
  EXPECT_EQ(draft["expiresAt"], format_rfc3339(previewed + std::chrono::seconds(1200)));
  EXPECT_EQ(draft["offline"], false);

  ASSERT_EQ(draft["items"].size(), 3u);
  const std::vector<std::string> numbers = {"1", "2", "5"};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& item = draft["items"][i];
    EXPECT_EQ(keys_of(item),
              (std::vector<std::string>{"selectionId", "displayTitle", "seasonNumber", "episodeNumber", "episodeKind"}));
    EXPECT_EQ(item["displayTitle"], "Sousou no Frieren");
    EXPECT_EQ(item["seasonNumber"], 1);
    EXPECT_EQ(item["episodeNumber"], numbers[i]);
    EXPECT_EQ(item["episodeKind"], "regular");
  }

  const Json& proposals = draft["proposals"];
  ASSERT_GE(proposals.size(), 1u);
  ASSERT_LE(proposals.size(), 5u);
  EXPECT_EQ(proposals[0]["title"], "Frieren: Beyond Journey's End");
  // An exact title match still rates "medium". The numeric score travels separately as an integer.
  EXPECT_EQ(proposals[0]["confidence"], "medium");
  EXPECT_EQ(proposals[0]["evidence"][0], "title_exact");
  EXPECT_EQ(proposals[0]["coverImageUrl"],
            "https://s4.anilist.co/file/anilistcdn/media/anime/cover/large/bx154587-a1B2c3.jpg");
  EXPECT_EQ(keys_of(proposals[0]),
            (std::vector<std::string>{"proposalId", "title", "score", "confidence", "evidence", "coverImageUrl"}));
  // The proposals must come sorted with the highest score first; equal scores may sit next to each
  // other.
  for (std::size_t i = 1; i < proposals.size(); ++i)
    EXPECT_GE(proposals[i - 1]["score"].get<int>(), proposals[i]["score"].get<int>());
  EXPECT_EQ(server_.count(AniListOperation::Search), 1u);
  // No token goes with the search.
  EXPECT_EQ(server_.requests().at(0).header("Authorization"), "");
  EXPECT_EQ(draft_count(), 1u);
  // The preview stores its draft but writes no episode until it is confirmed.
  EXPECT_EQ(episode_count(), 0);  // a preview writes nothing
}

TEST_F(AnimeImportCommandsTest, AMixedFolderGroupsBySeriesAndGoesOfflineWhenASearchFails) {
  auto where = release_folder("Downloads", {
      "[Erai-raws] Kusuriya no Hitorigoto - 03 [1080p][Multiple Subtitle][5D1A0F4E].mkv",
      "[Judas] Shingeki no Kyojin S2 - 05.mkv",
      "NCOP1.mkv",
  });
  // The first search answers with one show and the second gets a 500. One failed search makes the
  // whole draft offline and drops even the proposals that did answer.
  server_.script(AniListOperation::Search, search_answer({media_node(161645, "Kusuriya no Hitorigoto",
                                                                      "The Apothecary Diaries", "TV", 24)}));
  server_.script(AniListOperation::Search, yarno::testing::FakeResponse{.status = 500, .body = "{}"});

  Json draft = preview_folder(where);
  EXPECT_EQ(draft["offline"], true);
  EXPECT_TRUE(draft["proposals"].empty());
  // Two searches for three files: the extra NCOP1 forms no group, so it is never searched.
  EXPECT_EQ(server_.count(AniListOperation::Search), 2u);
  ASSERT_EQ(draft["items"].size(), 3u);
  // Listed by lower-cased name: "[erai-raws]…", "[judas]…", "ncop1.mkv".
  EXPECT_EQ(draft["items"][0]["displayTitle"], "Kusuriya no Hitorigoto");
  EXPECT_EQ(draft["items"][0]["episodeNumber"], "3");
  EXPECT_EQ(draft["items"][1]["seasonNumber"], 2);
  EXPECT_EQ(draft["items"][1]["episodeNumber"], "5");
  // A disc extra belongs to no group: its own title, season 1, no number.
  EXPECT_EQ(draft["items"][2]["displayTitle"], "NCOP1");
  EXPECT_EQ(draft["items"][2]["seasonNumber"], 1);
  EXPECT_EQ(draft["items"][2]["episodeNumber"], nullptr);
  EXPECT_EQ(draft["items"][2]["episodeKind"], "regular");

  // The offline draft imports only without a match; the extra needs its number first.
  EXPECT_EQ(rejected(call("import_unmatched_anime_draft", unmatched_args(draft))), kGenericPublicError);
  Json done = resolved(call("import_unmatched_anime_draft",
                            unmatched_args(draft, corrections({fix(draft["items"][2], std::nullopt, "0", "special")}))));
  EXPECT_EQ(done["imported"], 3);
  EXPECT_EQ(rows("SELECT display_title FROM anime_series"), (std::vector<std::string>{"Kusuriya no Hitorigoto"}));
  // No pass is started for an import without a match.
  EXPECT_EQ(passes_started_, 0);
}

TEST_F(AnimeImportCommandsTest, WithAniListDownTheDraftIsOfflineWithAllItsRows) {
  auto where = release_folder("Bocchi the Rock!", {"[SubsPlease] Bocchi the Rock! - 01 (1080p) [3A4B5C6D].mkv",
                                                   "[SubsPlease] Bocchi the Rock! - 02 (1080p) [7E8F9A0B].mkv"});
  {
    // The server is destroyed at the end of this block, so the client set here gets no answer to
    // any request.
    FakeAniListServer gone;
    import_.anilist = std::make_shared<integrations::anilist::AniListClient>(gone.client());
  }
  // The dispatcher is rebuilt and the commands are registered again, so the preview uses the
  // replaced client.
  dispatcher_.emplace(io_.get_executor());
  add_anime_import_commands(*dispatcher_, import_);
  Json draft = preview_folder(where);
  EXPECT_EQ(draft["offline"], true);
  EXPECT_TRUE(draft["proposals"].empty());
  EXPECT_EQ(draft["items"].size(), 2u);
  // An offline draft has no proposals, so confirming it with a freshly made proposal id is
  // refused.
  EXPECT_EQ(rejected(call("confirm_anime_import", [&] {
              Json args = unmatched_args(draft);
              args["proposalId"] = new_uid_v7();
              return args;
            }())),
            kGenericPublicError);
}

TEST_F(AnimeImportCommandsTest, ConfirmingImportsTheRowsLinkedToTheChosenMatch) {
  auto where = release_folder("Sousou no Frieren", kFrieren);
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  server_.script(AniListOperation::Characters, characters_page(154587, 1, 1, 3, false));
  Json draft = preview_folder(where);
  ASSERT_FALSE(draft["proposals"].empty());
  const int score = draft["proposals"][0]["score"];

  // Corrections: one row becomes season 1 episode 6 (the v2 file is really 6), one a movie.
  Json fixes = corrections({fix(draft["items"][2], 1, "6"), fix(draft["items"][1], std::nullopt, std::nullopt, "movie"),
                            fix(draft["items"][0], std::nullopt, std::nullopt)});
  Json done = resolved(call("confirm_anime_import", confirm_args(draft, 0, fixes)));
  EXPECT_EQ(keys_of(done), (std::vector<std::string>{"imported", "firstEpisode"}));
  EXPECT_EQ(done["imported"], 3);
  EXPECT_EQ(done["firstEpisode"]["episode"]["title"], "Sousou no Frieren");
  EXPECT_EQ(done["firstEpisode"]["animeLink"]["seriesTitle"], "Frieren: Beyond Journey's End");
  EXPECT_EQ(done["firstEpisode"]["animeLink"]["providerMediaId"], "154587");
  EXPECT_EQ(rows("SELECT season_number, episode_number, episode_kind FROM anime_episodes ORDER BY episode_number"),
            (std::vector<std::string>{"1|1|regular", "1|2|movie", "1|6|regular"}));
  // The link stores the score divided by 100. For example, a score of 87 gives 0.87, written by
  // std::to_string as "0.870000".
  EXPECT_EQ(rows("SELECT provider_media_id, confidence FROM anime_series_provider_links"),
            (std::vector<std::string>{"154587|" + std::to_string(score / 100.0)}));
  EXPECT_EQ(draft_count(), 0u);
  // The draft is gone: a second confirmation is refused.
  EXPECT_EQ(rejected(call("confirm_anime_import", confirm_args(draft, 0))), kGenericPublicError);
  // The characters arrive in the background.
  EXPECT_TRUE(eventually([&] { return rows("SELECT count(*) FROM anime_characters") == std::vector<std::string>{"3"}; }));
  // The scripted page is marked as the last, so a single request is enough.
  EXPECT_EQ(server_.count(AniListOperation::Characters), 1u);
}

TEST_F(AnimeImportCommandsTest, RefusedCorrectionsLeaveTheDraftConfirmable) {
  auto where = release_folder("Sousou no Frieren", kFrieren);
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  Json draft = preview_folder(where);
  // A second draft exists so that a row of another draft can be offered as a correction.
  auto other_where = release_folder("Other", {"[SubsPlease] Sousou no Frieren - 07 (1080p) [11223344].mkv"});
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  Json other = preview_folder(other_where);
  const Json& item = draft["items"][0];

  struct Case {
    std::string name;
    Json fixes;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"a row named twice", corrections({fix(item, 2, std::nullopt), fix(item, 3, std::nullopt)}), kGenericPublicError},
      {"a row of another draft", corrections({fix(other["items"][0], 2, std::nullopt)}), kGenericPublicError},
      {"season 0", corrections({fix(item, 0, std::nullopt)}), "INVALID_MEDIA:Choose a supported local video file."},
      {"a number with a leading zero", corrections({fix(item, std::nullopt, "01")}), kGenericPublicError},
      {"an unknown kind", corrections({fix(item, std::nullopt, std::nullopt, "ova")}), kGenericPublicError},
  };
  // Every case uses the same draft, so each refused confirmation must leave the draft claimable
  // for the next one.
  for (const auto& c : cases) EXPECT_EQ(rejected(call("confirm_anime_import", confirm_args(draft, 0, c.fixes))), c.expected) << c.name;
  EXPECT_EQ(episode_count(), 0);

  // A video removed since the preview.
  std::filesystem::rename(where / kFrieren[1], dir_.path() / "moved.mkv");
  EXPECT_EQ(rejected(call("confirm_anime_import", confirm_args(draft, 0))),
            "INVALID_MEDIA:Choose a supported local video file.");
  std::filesystem::rename(dir_.path() / "moved.mkv", where / kFrieren[1]);

  // After five refused corrections and a missing file, the same draft still imports all three
  // rows.
  EXPECT_EQ(resolved(call("confirm_anime_import", confirm_args(draft, 0)))["imported"], 3);
}

TEST_F(AnimeImportCommandsTest, TwoConfirmationsAtOnceImportOnce) {
  auto where = release_folder("Sousou no Frieren", kFrieren);
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  Json draft = preview_folder(where);
  // Both commands race for one draft: exactly one resolves, and the other is refused with the
  // generic error.
  auto answers = call_together({{"confirm_anime_import", confirm_args(draft, 0)},
                                {"import_unmatched_anime_draft", unmatched_args(draft)}});
  const int imported = (answers[0]->resolved ? 1 : 0) + (answers[1]->resolved ? 1 : 0);
  EXPECT_EQ(imported, 1);
  for (const auto& answer : answers)
    if (answer->rejected) EXPECT_EQ(*answer->rejected, kGenericPublicError);
  EXPECT_EQ(rows("SELECT count(*) FROM anime_series"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(episode_count(), 3);
}

TEST_F(AnimeImportCommandsTest, AFullingLibraryImportsWhatFits) {
  // With 20 episodes already stored, only 4 of the six new files fit: 20 + 4 = 24, as
  // episode_count shows afterwards.
  store_episodes(20);
  std::vector<std::string> six;
  for (int n = 1; n <= 6; ++n)
    six.push_back("[Erai-raws] Kusuriya no Hitorigoto - 0" + std::to_string(n) + " [1080p][5D1A0F4E].mkv");
  auto where = release_folder("Kusuriya no Hitorigoto", six);
  server_.script(AniListOperation::Search, search_answer({media_node(161645, "Kusuriya no Hitorigoto",
                                                                      "The Apothecary Diaries", "TV", 24)}));
  Json draft = preview_folder(where);
  Json done = resolved(call("confirm_anime_import", confirm_args(draft, 0)));
  EXPECT_EQ(done["imported"], 4);
  // The first episode reported is number 1, the lowest of those taken. The draft is consumed even
  // though two files were left out.
  EXPECT_EQ(done["firstEpisode"]["animeLink"]["episodeNumber"], "1");
  EXPECT_EQ(episode_count(), 24);
  EXPECT_EQ(draft_count(), 0u);

  // A full library refuses the next import and keeps its draft.
  auto more = release_folder("More", {"[Erai-raws] Kusuriya no Hitorigoto - 07 [1080p][5D1A0F4E].mkv"});
  // The search fails with 503, so this draft is offline and can only go through the unmatched
  // import.
  server_.script(AniListOperation::Search, yarno::testing::FakeResponse{.status = 503, .body = "{}"});
  Json next = preview_folder(more);
  EXPECT_EQ(rejected(call("import_unmatched_anime_draft", unmatched_args(next))),
            "EPISODE_LIMIT:Your local episode library is full.");
  // The refusal for a full library keeps the draft, unlike a successful import.
  EXPECT_EQ(draft_count(), 1u);
}

TEST_F(AnimeImportCommandsTest, LaterEpisodesOfTheSameMatchJoinTheImportedSeries) {
  auto first = release_folder("Frieren 1", {kFrieren[0], kFrieren[1]});
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  // One character page is scripted for each confirmation, because each confirmation of the match
  // starts its own fetch.
  server_.script(AniListOperation::Characters, characters_page(154587, 1, 1, 2, false));
  server_.script(AniListOperation::Characters, characters_page(154587, 1, 1, 2, false));
  Json draft = preview_folder(first);
  Json one = resolved(call("confirm_anime_import", confirm_args(draft, 0)));

  auto later = release_folder("Frieren 2", {"[SubsPlease] Sousou no Frieren - 13 (1080p) [1A2B3C4D].mkv",
                                            "[SubsPlease] Sousou no Frieren - 14 (1080p) [5E6F7A8B].mkv"});
  server_.script(AniListOperation::Search, search_answer(frieren_results()));
  Json next = preview_folder(later);
  Json two = resolved(call("confirm_anime_import", confirm_args(next, 0)));
  EXPECT_EQ(two["imported"], 2);
  // The second confirmation matches the same media, so its episodes join the existing series
  // instead of creating another.
  EXPECT_EQ(rows("SELECT count(*) FROM anime_series"), (std::vector<std::string>{"1"}));
  // The CAST makes "13" and "14" sort after "2".
  EXPECT_EQ(rows("SELECT episode_number FROM anime_episodes ORDER BY CAST(episode_number AS INTEGER)"),
            (std::vector<std::string>{"1", "2", "13", "14"}));
  EXPECT_EQ(one["firstEpisode"]["animeLink"]["seriesTitle"], two["firstEpisode"]["animeLink"]["seriesTitle"]);
  EXPECT_TRUE(eventually([&] { return server_.count(AniListOperation::Characters) == 2; }));
}

TEST_F(AnimeImportCommandsTest, CancellingAndCancelledPanels) {
  // A cancelled chooser resolves to null and leaves no draft behind.
  chooser_->push(std::nullopt);
  EXPECT_EQ(resolved(call("preview_anime_folder_import")), nullptr);
  chooser_->push(std::nullopt);
  EXPECT_EQ(resolved(call("preview_anime_file_import")), nullptr);
  EXPECT_EQ(draft_count(), 0u);

  // One file: its folder names give the search a title and a season.
  auto season = folder("Shingeki no Kyojin/Season 3");
  auto video = file("[Judas] Shingeki no Kyojin - 05.mkv", season);
  // An empty search answer is not a failure. The draft stays online but offers no proposals.
  server_.script(AniListOperation::Search, search_answer({}));
  answer(video);
  Json draft = resolved(call("preview_anime_file_import"));
  ASSERT_EQ(draft["items"].size(), 1u);
  EXPECT_EQ(draft["items"][0]["seasonNumber"], 3);
  EXPECT_EQ(draft["offline"], false);
  EXPECT_TRUE(draft["proposals"].empty());
  EXPECT_EQ(chooser_->requests().back(), (ScriptedFileChooser::Request{false, video_file_filter()}));

  Json args = Json::object();
  args["draftId"] = draft["draftId"];
  // Cancelling works once. The second cancel, and any import of the cancelled draft, get the
  // generic refusal.
  EXPECT_EQ(resolved(call("cancel_anime_import_draft", args)), nullptr);
  EXPECT_EQ(rejected(call("cancel_anime_import_draft", args)), kGenericPublicError);
  EXPECT_EQ(rejected(call("import_unmatched_anime_draft", unmatched_args(draft))), kGenericPublicError);

  // The chooser is set to answer with the text file before the file is written. The preview
  // refuses it because it is not a video.
  answer(dir_.path() / "notes.txt");
  file("notes.txt");
  EXPECT_EQ(rejected(call("preview_anime_file_import")), "INVALID_MEDIA:Choose a supported local video file.");
  answer(folder("empty"));
  EXPECT_EQ(rejected(call("preview_anime_folder_import")), "INVALID_MEDIA:Choose a supported local video file.");
  // The same command sent from the companion window is refused before any chooser is shown.
  EXPECT_EQ(rejected(call("preview_anime_folder_import", Json::object(), kCompanion)),
            "COMMAND_UNAVAILABLE:This command is unavailable from this window.");
}

// The draft and proposal ids are fresh and match nothing. Every error still names "corrections",
// so the argument check runs before any draft lookup.
TEST_F(AnimeImportCommandsTest, MalformedCorrectionsAreTheBridgesArgumentErrors) {
  Json args = Json::object();
  args["draftId"] = new_uid_v7();
  args["proposalId"] = new_uid_v7();
  // The four bad values are a missing selectionId, season 70000, a numeric episode number, and an
  // object where an array belongs.
  for (Json bad : {Json::parse(R"([{"seasonNumber":2}])"), Json::parse(R"([{"selectionId":"x","seasonNumber":70000}])"),
                   Json::parse(R"([{"selectionId":"x","episodeNumber":5}])"), Json::parse(R"({"selectionId":"x"})")}) {
    args["corrections"] = bad;
    std::string text = rejected(call("confirm_anime_import", args));
    EXPECT_NE(text.find("corrections"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace yarno::app::testing
