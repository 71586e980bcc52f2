// Relaunching: a restart records the new program and quits the loop; after shutdown the
// process becomes that program with the same arguments. Without a request nothing happens.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "updater/relaunch.hpp"

namespace yarno::updater {
namespace {

TEST(UpdaterRelaunch, WithoutARequestTheExitStatusStands) {
  EXPECT_EQ(take_relaunch_request(), std::nullopt);
  char* argv[] = {const_cast<char*>("yarno"), nullptr};
  EXPECT_EQ(relaunch_if_requested(argv, 3), 3);
}

TEST(UpdaterRelaunch, RestartQuitsThenExecsTheNewProgramWithTheSameArguments) {
  std::string pattern = (std::filesystem::temp_directory_path() / "yarno-relaunch-XXXXXX").string();
  std::filesystem::path dir = ::mkdtemp(pattern.data());
  std::filesystem::path stub = dir / "Yarno.app" / "bin" / "yarno";
  std::filesystem::create_directories(stub.parent_path());
  std::filesystem::path marker = dir / "marker";
  std::ofstream(stub) << "#!/bin/sh\necho \"relaunched $*\" > '" << marker.string() << "'\n";
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int quits = 0;
    make_main_loop_restarter([&] { ++quits; })->restart(stub);
    char* argv[] = {const_cast<char*>("/old/Yarno.app/bin/yarno"), const_cast<char*>("--flag"),
                    const_cast<char*>("字幕"), nullptr};
    int status = relaunch_if_requested(argv, 9);
    ::_exit(quits == 1 ? status : 10);  // reached only when the exec failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(marker);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "relaunched --flag 字幕\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace yarno::updater
