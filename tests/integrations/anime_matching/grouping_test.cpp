/*
 * Tests group_media_files, which turns a call of file inputs into search groups. Each
 * AnimeMatchFileInput is first built from a file name and up to four folder labels.
 * group_media_files parses each into a ParsedAnimeFile holding title key, episode, season, part,
 * kind and year. It leaves out files it cannot place and groups the rest by title key, each group
 * with a MediaSearchQuery. A call that breaks a whole-call rule is refused with InvalidImport
 * rather than trimmed. The helpers inputs and parse_one let tables feed one file at a time and
 * read back what came out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrations/anime_matching/grouping.hpp"

namespace yarno::integrations::anime_matching {
namespace {

struct FileCase {
  std::string name;
  std::vector<std::string> labels;
};

// A file refused by create is reported as a test failure and dropped, which would shift later
// indexes. Every table here expects create to accept.
std::vector<AnimeMatchFileInput> inputs(const std::vector<FileCase>& cases) {
  std::vector<AnimeMatchFileInput> out;
  for (const FileCase& file : cases) {
    auto input = AnimeMatchFileInput::create(file.name, file.labels);
    EXPECT_TRUE(input.ok()) << file.name;
    if (input.ok()) out.push_back(*input);
  }
  return out;
}

// The one file of a one-file call, or none when it was left out of every group.
std::optional<ParsedAnimeFile> parse_one(const FileCase& file) {
  // A one-file call yields at most one group, holding that file.
  auto groups = group_media_files(inputs({file}));
  EXPECT_TRUE(groups.ok()) << file.name;
  // An accepted call can still be empty when its file was left out, so emptiness is checked before
  // front().
  if (!groups.ok() || groups->empty()) return std::nullopt;
  return groups->front().files.front();
}

// Names and labels are trimmed. A name may be 255 characters (251 plus .mkv), and a file may carry
// four labels.
TEST(AnimeMatchFileInputTest, BoundsNamesAndLabels) {
  auto input = AnimeMatchFileInput::create("  Show - 01.mkv \t", {" Show ", "Season 2"});
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input->file_name, "Show - 01.mkv");
  EXPECT_EQ(input->folder_labels, (std::vector<std::string>{"Show", "Season 2"}));

  EXPECT_TRUE(AnimeMatchFileInput::create(std::string(251, 'a') + ".mkv", {}).ok());
  EXPECT_TRUE(AnimeMatchFileInput::create("a.mkv", {"1", "2", "3", "4"}).ok());

  struct Refused {
    std::string name;
    std::vector<std::string> labels;
  };
  // Refused: a 256-character name, a blank name, a path separator, a C0 or C1 control character,
  // bytes that are not UTF-8, a fifth label, an empty label, a slash in a label, and a
  // 256-character label.
  const Refused refused[] = {
      {std::string(252, 'a') + ".mkv", {}},
      {"   ", {}},
      {"dir/Show - 01.mkv", {}},
      {"dir\\Show - 01.mkv", {}},
      {"Show\x01 - 01.mkv", {}},
      {"Show\xc2\x85 - 01.mkv", {}},  // U+0085, a C1 control character
      {"Show\xff - 01.mkv", {}},      // not UTF-8
      {"a.mkv", {"1", "2", "3", "4", "5"}},
      {"a.mkv", {"Show", ""}},
      {"a.mkv", {"Show/Season 2"}},
      {"a.mkv", {std::string(256, 'b')}},
  };
  for (const Refused& r : refused) {
    auto result = AnimeMatchFileInput::create(r.name, r.labels);
    ASSERT_FALSE(result.ok()) << r.name;
    EXPECT_EQ(result.error(), AppError::InvalidImport);
  }
}

// Whole-call rules: one to 24 files, with no file lacking an extension and no .mp3 beside .mkv.
// Every title must also be usable as a search query. Breaking any rule refuses the call instead of
// leaving files out.
TEST(GroupMediaFilesTest, RefusesWholeCallsThatBreakARule) {
  std::vector<FileCase> too_many;
  for (int i = 1; i <= 25; ++i) too_many.push_back({"Show - " + std::to_string(i) + ".mkv", {}});
  // The first 24 of the 25 files, the largest call allowed.
  std::vector<FileCase> limit(too_many.begin(), too_many.begin() + 24);

  auto accepted = group_media_files(inputs(limit));
  ASSERT_TRUE(accepted.ok());
  ASSERT_EQ(accepted->size(), 1u);
  EXPECT_EQ(accepted->front().files.size(), 24u);

  const std::vector<std::vector<FileCase>> refused = {
      {},
      too_many,
      {{"Show - 01.mkv", {}}, {"Show - 02.mp3", {}}},
      {{"Show - 01.mkv", {}}, {"Show - 02", {}}},
      {{"Show - 01.mkv", {}}, {"Show - 02.", {}}},
      {{std::string(110, 'x') + " - 01.mkv", {}}},                  // title too long to search
      {{"Show 720pshow - 01.mkv", {}}},                           // title still looks like a release
  };
  for (const auto& files : refused) {
    auto result = group_media_files(inputs(files));
    // The message names the last file of the call, or says no files for the empty one.
    ASSERT_FALSE(result.ok()) << (files.empty() ? "no files" : files.back().name);
    EXPECT_EQ(result.error(), AppError::InvalidImport);
  }
}

// Titles come out lower-cased, with punctuation turned into spaces and group tags, resolutions and
// version marks removed. Episodes are canonical, so 05 becomes 5. A season marker in the name wins
// over a season label, so Show S2 under Season 3 gives 2, and a label supplies the season when the
// name has none. A label supplies the title only when the name has none, which title_from_folder
// reports. Kind words in the name or a label, season 0, and movie words such as Gekijouban make a
// special or a movie.
TEST(GroupMediaFilesTest, ParsesTitleEpisodeSeasonAndKind) {
  using K = AnimeEpisodeKind;
  struct Case {
    FileCase file;
    std::string title;
    std::optional<std::string> episode;
    std::optional<std::uint16_t> season;
    std::optional<std::uint16_t> part;
    bool from_folder;
    K kind;
  };
  // The label Show Season 2 stays whole as the title, show season 2, and season 2 is read from it
  // as well. Show [BD 1080p] keeps bd but loses 1080p.
  const Case cases[] = {
      {{"[Group] Show Title - 05 (1080p).mkv", {}}, "show title", "5", {}, {}, false, K::regular},
      {{"Show - 01.MKV", {}}, "show", "1", {}, {}, false, K::regular},
      {{"Show.S02E05.1080p.WEB.mkv", {}}, "show", "5", 2, {}, false, K::regular},
      {{"Show - 01v2 [BD].mkv", {}}, "show", "1", {}, {}, false, K::regular},
      {{"[Group] Show - 12.5 [720p].mkv", {}}, "show", "12.5", {}, {}, false, K::regular},
      {{"[Group] 86 - 01.mkv", {}}, "86", "1", {}, {}, false, K::regular},
      {{"12 Monkeys - 03.mkv", {}}, "12 monkeys", "3", {}, {}, false, K::regular},
      {{"[Group] Show Part 2 - 03.mkv", {}}, "show", "3", {}, 2, false, K::regular},
      // Folder labels: title fallback, season and part from labels, kind words.
      {{"01.mkv", {"Show"}}, "show", "1", {}, {}, true, K::regular},
      {{"01.mkv", {"Show", "Season 2"}}, "show", "1", 2, {}, true, K::regular},
      {{"[Group] 05 [1080p].mkv", {"Show", "Season 2"}}, "show", "5", 2, {}, true, K::regular},
      {{"01.mkv", {"Show Season 2"}}, "show season 2", "1", 2, {}, true, K::regular},
      {{"01.mkv", {"Show [BD 1080p]", "Part II"}}, "show bd", "1", {}, 2, true, K::regular},
      {{"Show - 05.mkv", {"Show", "Season 3"}}, "show", "5", 3, {}, false, K::regular},
      {{"Show S2 - 05.mkv", {"Season 3"}}, "show", "5", 2, {}, false, K::regular},
      {{"Show - 01.mkv", {"Specials"}}, "show", "1", {}, {}, false, K::special},
      {{"Show - 01.mkv", {"Show", "Special"}}, "show", "1", {}, {}, false, K::special},
      {{"Show - 01.mkv", {"Show OVA"}}, "show", "1", {}, {}, false, K::special},
      // Release types.
      {{"[Group] Show OVA - 02.mkv", {}}, "show", "2", {}, {}, false, K::special},
      {{"[Group] Show ONA 3.mkv", {}}, "show", "3", {}, {}, false, K::special},
      {{"[Group] Show Special 03.mkv", {}}, "show", "3", {}, {}, false, K::special},
      {{"[Group] Show Movie 2 [1080p].mkv", {}}, "show", "2", {}, {}, false, K::movie},
      {{"[Group] Show the Movie - 01.mkv", {}}, "show the", "1", {}, {}, false, K::movie},
      {{"01.mkv", {"Movies", "Show Movie"}}, "show movie", "1", {}, {}, true, K::movie},
      // Special and movie words in their common spellings, season 0.
      {{"[Group] Show - SP1 [1080p].mkv", {}}, "show", "1", {}, {}, false, K::special},
      {{"[Group] Show OAD 2 [720p].mkv", {}}, "show", "2", {}, {}, false, K::special},
      {{"[Group] Show - OAV01 [480p].mkv", {}}, "show", "1", {}, {}, false, K::special},
      {{"Show.S00E02.1080p.BluRay.x264.mkv", {}}, "show", "2", {}, {}, false, K::special},
      {{"Show - 03.mkv", {"Show", "Season 00"}}, "show", "3", {}, {}, false, K::special},
      {{"03.mkv", {"Show", "Season 0"}}, "show", "3", {}, {}, true, K::special},
      {{"[Group] Gekijouban Show - 01 [BD 1080p].mkv", {}}, "show", "1", {}, {}, false, K::movie},
      {{"Show - 01.mkv", {"劇場版 Show"}}, "show", "1", {}, {}, false, K::movie},
      {{"Show - 02.mkv", {"Show", "Movies"}}, "show", "2", {}, {}, false, K::movie},
      // Numbers that belong to the title, and the shapes of real names.
      {{"[SubsPlease] 22／7 - 05 (1080p).mkv", {}}, "22 7", "5", {}, {}, false, K::regular},
      {{"[Erai-raws] 3-gatsu no Lion - 12 [720p].mkv", {}}, "3 gatsu no lion", "12", {}, {}, false, K::regular},
      {{"[Group] 86 - Eighty Six - 01 [1080p].mkv", {}}, "86 eighty six", "1", {}, {}, false, K::regular},
      {{"[Group] Steins;Gate - 23β [BD 1080p].mkv", {}}, "steins gate", "23", {}, {}, false, K::regular},
      {{"【推しの子】 - 05 [1080p].mkv", {}}, "推しの子", "5", {}, {}, false, K::regular},
      {{"[Group] 葬送のフリーレン 第5話「魂の眠る地」.mkv", {}}, "葬送のフリーレン", "5", {}, {}, false, K::regular},
      {{"Cowboy Bebop 1x05.mkv", {}}, "cowboy bebop", "5", 1, {}, false, K::regular},
      {{"Mob Psycho 100 Season 3 - 07.mkv", {}}, "mob psycho 100", "7", 3, {}, false, K::regular},
  };
  for (const Case& c : cases) {
    auto file = parse_one(c.file);
    ASSERT_TRUE(file.has_value()) << c.file.name;
    EXPECT_EQ(file->title, c.title) << c.file.name;
    EXPECT_EQ(file->episode, c.episode) << c.file.name;
    EXPECT_EQ(file->season, c.season) << c.file.name;
    EXPECT_EQ(file->part, c.part) << c.file.name;
    // season_context is set exactly when a season or a part was found.
    EXPECT_EQ(file->season_context, c.season.has_value() || c.part.has_value()) << c.file.name;
    EXPECT_EQ(file->title_from_folder, c.from_folder) << c.file.name;
    EXPECT_EQ(file->kind, c.kind) << c.file.name;
  }
}

// These files parse to nothing and leave no group. They are a bare number with no folder title; a
// title whose key is empty once The is dropped; a film named only by title and year; and a season
// label with no title. Also left out are NCOP, NCED, PV, Menu and CM names, files under Extras or
// NCOP & NCED labels, an episode range, and a name holding a second episode marker.
TEST(GroupMediaFilesTest, LeavesOutFilesThatCannotBePlaced) {
  const FileCase left_out[] = {
      {"01.mkv", {}},                                    // weak title, no folder title
      {"The - 05.mkv", {}},                              // empty title key
      {"[Group] Show Movie (2019) [1080p].mkv", {}},      // a film named only by its title
      {"[Group] Show Movie (2019) [1080p].mkv", {"Show Movie"}},
      {"[1080p].mkv", {"Season 2"}},                     // nothing but a season label
      // Disc extras, in the name or as the folder.
      {"[VCB-Studio] Show [NCOP1][Ma10p_1080p][x265_flac].mkv", {"Show"}},
      {"[Group] Show - NCED 02 [BD 1080p].mkv", {"Show"}},
      {"[Group] Show - PV2 [1080p].mkv", {}},
      {"[Group] Show PV 01 [1080p].mkv", {}},
      {"[Group] Show [Menu01][BD].mkv", {"Show", "Menus"}},
      {"[Group] Show CM 03.mkv", {}},
      {"[Group] Show - 03 [BD].mkv", {"Show", "Extras"}},
      {"[Group] Show - 01 [BD].mkv", {"Show", "NCOP & NCED"}},
      // Batches hold several episodes.
      {"[Group] Show - 01-12 [Batch].mkv", {}},
      {"[Group] Show - 01~02 [720p].mkv", {"Show"}},
      {"Show - 12 - Bus1e5.mkv", {}},  // '12' and the marker 's1e5'
  };
  for (const FileCase& file : left_out) EXPECT_FALSE(parse_one(file).has_value()) << file.name;
}

TEST(GroupMediaFilesTest, GroupsByTitleKeyInKeyOrder) {
  auto groups = group_media_files(inputs({
      {"The Show - 01.mkv", {}},
      {"[Group] Other Show - 01.mkv", {}},
      {"01.mkv", {}},
      {"Show, The - 02.mkv", {}},
      {"A Show - 03.mkv", {}},
      {"[Group] \u2161 - 04.mkv", {}},
      {"II - 05.mkv", {}},
  }));
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups->size(), 3u);

  EXPECT_EQ((*groups)[0].query.text(), "ii");
  EXPECT_EQ((*groups)[0].files.size(), 2u);

  EXPECT_EQ((*groups)[1].query.text(), "other show");

  const AnimeSearchGroup& show = (*groups)[2];
  EXPECT_EQ(show.query.text(), "the show");  // the first file's title
  ASSERT_EQ(show.files.size(), 3u);
  // file_index is the position in the input list, so the left-out 01.mkv at index 2 still counts.
  EXPECT_EQ(show.files[0].file_index, 0u);
  EXPECT_EQ(show.files[1].file_index, 3u);
  EXPECT_EQ(show.files[2].file_index, 4u);
  // The third file is A Show - 03.mkv, at input index 4, parsed to episode 3.
  EXPECT_EQ(show.files[2].episode, "3");
}

// Of the eight files in one Blu-ray folder, only the two episodes and the SP1 special stay, at
// indexes 0, 1 and 6, and they share one group. The NCOP, NCED and PV files, the 01-02 range and
// the file under the Bonus label are left out.
TEST(GroupMediaFilesTest, ABluRayFolderGivesOneGroupWithoutItsExtras) {
  auto groups = group_media_files(inputs({
      {"[Group] Show - 01 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show - 02 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show - NCOP1 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show - NCED 01 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show - PV 03 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show - 01-02 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show - SP1 [BD 1080p].mkv", {"Show [BD]"}},
      {"[Group] Show [Bonus 01].mkv", {"Show [BD]", "Bonus"}},
  }));
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups->size(), 1u);
  std::vector<std::size_t> indexes;
  for (const ParsedAnimeFile& file : groups->front().files) indexes.push_back(file.file_index);
  EXPECT_EQ(indexes, (std::vector<std::size_t>{0, 1, 6}));
}

// A year in parentheses moves out of the title into year, and written_title keeps the name's own
// spelling and case. A bare 2019 stays part of the title, with no year.
TEST(GroupMediaFilesTest, KeepsAYearApartFromTheTitle) {
  auto file = parse_one({"[Group] Fruits Basket (2019) - 05 [1080p].mkv", {}});
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->title, "fruits basket");
  EXPECT_EQ(file->year, 2019);
  EXPECT_EQ(file->written_title, "Fruits Basket");
  auto in_title = parse_one({"Show Title 2019 - 03.mkv", {}});
  ASSERT_TRUE(in_title.has_value());
  EXPECT_EQ(in_title->title, "show title 2019");
  EXPECT_FALSE(in_title->year.has_value());
}

// A call whose every file is left out succeeds with no groups, unlike an empty call, which is
// refused.
TEST(GroupMediaFilesTest, EverythingLeftOutGivesNoGroups) {
  auto groups = group_media_files(inputs({{"01.mkv", {}}, {"The.mkv", {}}}));
  ASSERT_TRUE(groups.ok());
  EXPECT_TRUE(groups->empty());
}

// Two runs over the same inputs must give equal queries and files, group for group and in the same
// order.
TEST(GroupMediaFilesTest, SameInputsGiveSameGroups) {
  std::vector<FileCase> cases = {{"B - 01.mkv", {}}, {"A Show - 01.mkv", {}}, {"B - 02.mkv", {"B"}}};
  auto first = group_media_files(inputs(cases));
  auto second = group_media_files(inputs(cases));
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_EQ(first->size(), second->size());
  for (std::size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*first)[i].query, (*second)[i].query);
    EXPECT_EQ((*first)[i].files, (*second)[i].files);
  }
}

}  // namespace
}  // namespace yarno::integrations::anime_matching
