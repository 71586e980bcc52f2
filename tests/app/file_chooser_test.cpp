// The open panel interface: extension patterns that ignore letter case, the scripted answers of
// automated runs, and the awaitable form resuming the command's task with the answer.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <fnmatch.h>

#include "app/file_chooser.hpp"

namespace yarno::app {
namespace {

TEST(FileChooserTest, ExtensionPatternsMatchEveryLetterCase) {
  // Each letter becomes a two-case bracket class and the digit 4 stays as it is.
  EXPECT_EQ(extension_pattern("mkv"), "*.[mM][kK][vV]");
  EXPECT_EQ(extension_pattern("m4v"), "*.[mM]4[vV]");
  // fnmatch with flags 0 is case-sensitive, so the bracket classes alone give the case-insensitive
  // match.
  for (const char* name : {"Frieren - 01.mkv", "Frieren - 01.MKV", "Frieren - 01.Mkv"})
    EXPECT_EQ(fnmatch(extension_pattern("mkv").c_str(), name, 0), 0) << name;
  // The pattern must reach the end of the name, so a trailing ".part" or a shorter extension
  // fails.
  for (const char* name : {"Frieren - 01.mk", "Frieren - 01.mkv.part", "Frieren - 01.srt"})
    EXPECT_NE(fnmatch(extension_pattern("mkv").c_str(), name, 0), 0) << name;
  EXPECT_EQ(video_file_filter(), (FileFilter{"Video", {"mkv", "mp4", "m4v", "webm", "mov", "avi"}}));
}

TEST(FileChooserTest, ScriptedAnswersAreOnePerLineWithEmptyLinesCancelling) {
  // The trailing "\r" is dropped, and the final newline adds no extra cancelled answer, giving
  // three answers.
  auto answers = scripted_answers("/anime/Frieren\n\n/anime/Frieren/01.mkv\r\n");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], "/anime/Frieren");
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(answers[2], "/anime/Frieren/01.mkv");
  // One hundred empty lines yield only 64 answers, so the script is capped.
  EXPECT_EQ(scripted_answers(std::string(100, '\n')).size(), 64u);
  // A single 5000-character line becomes one cancelled answer rather than a path.
  EXPECT_EQ(scripted_answers(std::string(5000, 'a')), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(FileChooserTest, TheAwaitedPanelResumesTheTaskWithEachAnswerInTurn) {
  asio::io_context io;
  // Only two answers are scripted, and the third panel also resumes with nullopt.
  ScriptedFileChooser chooser({"/anime/Frieren", std::nullopt});
  std::vector<std::optional<std::string>> got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        got.push_back(co_await choose_folder(chooser));
        got.push_back(co_await choose_file(chooser, video_file_filter()));
        got.push_back(co_await choose_file(chooser, std::nullopt));
      },
      asio::detached);
  io.run();
  EXPECT_EQ(got, (std::vector<std::optional<std::string>>{"/anime/Frieren", std::nullopt, std::nullopt}));
  // Each request records whether a folder was asked for and the filter passed, in call order.
  EXPECT_EQ(chooser.requests(), (std::vector<ScriptedFileChooser::Request>{
                                    {true, std::nullopt}, {false, video_file_filter()}, {false, std::nullopt}}));
}

}  // namespace
}  // namespace yarno::app
