// Titles of added files and the listing of a chosen folder: which entries count, their order,
// and the bounds on entries looked at and videos kept.

#include <gtest/gtest.h>

#include <fstream>

#include "app/episode_media.hpp"
#include "database/database_test_support.hpp"

namespace yarno::app {
namespace {

using database::testing::TempDir;

// The temporary std::ofstream is destroyed at the end of the statement, so the file is closed and
// non-empty before any listing reads the folder.
void touch(const std::filesystem::path& path) { std::ofstream(path, std::ios::binary) << "video"; }

// Keeps only file_name of each result, in the order returned, so tests can compare the listing
// order as plain strings.
std::vector<std::string> names(const std::vector<integrations::mpv::ValidatedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.file_name);
  return out;
}

// Each case's path is run through local_episode_title with the same fallback text.
TEST(LocalEpisodeTitleTest, TheTitleIsTheTrimmedStemOrElseTheFileName) {
  struct Case {
    const char* path;
    const char* title;
  };
  // Spaces around "Episode 01" are trimmed away. Only the last extension is dropped, so the dots
  // inside the "S01E03" stem stay. A stem of spaces trims to nothing and takes the fallback. A
  // stem holding a tab, or the last stem of raw high bytes, also takes the fallback instead of
  // being cleaned. Non-ASCII stems are kept whole.
  const Case cases[] = {
      {"/anime/[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE].mkv",
       "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE]"},
      {"/anime/  Episode 01  .mkv", "Episode 01"},
      {"/anime/   .mkv", "fallback"},
      {"/anime/Bocchi.the.Rock.S01E03.mp4", "Bocchi.the.Rock.S01E03"},
      {"/anime/ぼっち・ざ・ろっく! 第3話.mkv", "ぼっち・ざ・ろっく! 第3話"},
      {"/anime/tab\there.mkv", "fallback"},
      {"/anime/\xff\xfe.mkv", "fallback"},
  };
  // The path is streamed on failure so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(local_episode_title(c.path, "fallback"), c.title) << c.path;
}

TEST(DirectFolderMediaTest, VideosAreSortedByLowerCasedNameThenByTheirBytes) {
  TempDir dir;
  // c.srt and d.mpg are left out, so .mpg is not counted as a video here. A.MKV and a.mkv share
  // the lowered key a.mkv and fall back to byte order, where 'A' (0x41) precedes 'a' (0x61). Both
  // names starting with a non-ASCII letter land after b.mkv.
  for (const char* name : {"b.mkv", "a.mkv", "A.MKV", "Ä.mkv", "ä.mp4", "c.srt", "d.mpg"}) touch(dir.file(name));
  auto files = direct_folder_media(dir.path().native());
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(names(*files), (std::vector<std::string>{"A.MKV", "a.mkv", "b.mkv", "Ä.mkv", "ä.mp4"}));
  // The check compares against the canonical folder instead of dir.path(), so it still holds when
  // the temporary folder's own path passes through a link.
  for (const auto& f : *files) EXPECT_EQ(f.canonical_path.parent_path(), std::filesystem::canonical(dir.path()));
}

TEST(DirectFolderMediaTest, LinksSubfoldersAndOtherEntriesAreSkippedWithoutError) {
  TempDir dir;
  TempDir elsewhere;
  touch(elsewhere.file("outside.mkv"));
  // A link to a file outside the folder is dropped, not followed.
  std::filesystem::create_symlink(elsewhere.file("outside.mkv"), dir.file("link.mkv"));
  // A subfolder is skipped even when its name ends in .mkv, and the video inside it is never
  // reached.
  std::filesystem::create_directory(dir.file("Season 2.mkv"));
  touch(dir.file("Season 2.mkv") / "01.mkv");
  touch(dir.file("01.mkv"));
  // Even a link to a video in the same folder is dropped, so only the real 01.mkv remains and the
  // call still succeeds.
  std::filesystem::create_symlink(dir.file("01.mkv"), dir.file("same folder link.mkv"));
  auto files = direct_folder_media(dir.path().native());
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(names(*files), (std::vector<std::string>{"01.mkv"}));

  // A link to a folder is resolved to it, as any chosen path is.
  std::filesystem::create_directory_symlink(dir.path(), elsewhere.file("shortcut"));
  // Here value() throws if the call fails, which ends the test with an error.
  EXPECT_EQ(names(direct_folder_media(elsewhere.file("shortcut").native()).value()),
            (std::vector<std::string>{"01.mkv"}));
}

TEST(DirectFolderMediaTest, UnusableFoldersAreInvalidMedia) {
  TempDir dir;
  touch(dir.file("notes.txt"));
  std::filesystem::create_directory(dir.file("empty"));
  // The folder itself holds only a text file and an empty folder, so it has no videos. The other
  // cases are an empty folder, a missing path and a path naming a regular file.
  for (auto path : {dir.path(), dir.file("empty"), dir.file("missing"), dir.file("notes.txt")}) {
    auto files = direct_folder_media(path.native());
    ASSERT_FALSE(files.ok()) << path;
    EXPECT_EQ(files.error(), AppError::InvalidMediaFile);
  }
  // An empty path fails the same way, with no separate error.
  EXPECT_EQ(direct_folder_media("").error(), AppError::InvalidMediaFile);
}

TEST(DirectFolderMediaTest, AtMost512EntriesAreLookedAtAndAtMost24VideosKept) {
  TempDir dir;
  // The numbers 1000 to 1599 all have four digits, so name order matches numeric order.
  for (int i = 0; i < 600; ++i) touch(dir.file("Naruto - " + std::to_string(1000 + i) + ".mkv"));
  auto files = direct_folder_media(dir.path().native());
  ASSERT_TRUE(files.ok());
  // Which 24 are kept is not checked, because the listing order, and with it the first 512 entries
  // seen, depends on the file system.
  EXPECT_EQ(files->size(), 24u);
  EXPECT_TRUE(std::is_sorted(files->begin(), files->end(),
                             [](const auto& a, const auto& b) { return a.file_name < b.file_name; }));

  // Only the first 512 entries of the listing count: with 600 other files, a lone video can be
  // out of reach, but whatever is found lies among the entries the listing gave first.
  TempDir crowded;
  for (int i = 0; i < 600; ++i) touch(crowded.file("note " + std::to_string(i) + ".txt"));
  touch(crowded.file("Naruto - 001.mkv"));
  // Records where a fresh directory_iterator puts the video among the 601 entries.
  std::size_t position = 0, index = 0;
  for (const auto& entry : std::filesystem::directory_iterator(crowded.path())) {
    if (entry.path().filename() == "Naruto - 001.mkv") position = index;
    ++index;
  }
  auto found = direct_folder_media(crowded.path().native());
  // The expectation follows that recorded position, so it holds for any order the file system
  // lists entries in, as long as both listings see the same order.
  EXPECT_EQ(found.ok(), position < 512) << "position " << position;
}

}  // namespace
}  // namespace yarno::app
