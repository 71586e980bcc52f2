#include "integrations/mpv/session_files.hpp"

#include <gtest/gtest.h>

#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

constexpr const char* kId = "0190a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b";

TEST(SessionFilesTest, NamesRecognisedBySweep) {
  const struct {
    std::string name;
    bool session;
  } cases[] = {
      {std::string("yarno-learning-overlay-") + kId + ".ass", true},
      {std::string("yarno-learning-overlay-") + kId + ".ass." + kId + ".tmp", true},
      {std::string("yarno-auto-pause-") + kId + ".lua", true},
      {std::string("yarno-auto-pause-") + kId + ".state", true},
      {std::string("yarno-auto-pause-") + kId + ".state." + kId + ".tmp", true},
      {std::string("yarno-playback-") + kId + ".state", true},
      {std::string("yarno-playback-") + kId + ".state.tmp", true},
      {std::string("yarno-playback-") + kId + ".command", true},
      {std::string("yarno-playback-") + kId + ".command." + kId + ".tmp", true},
      {std::string("yarno-playback-") + kId + ".command.processing", true},
      {std::string("yarno-subtitle-reload-") + kId + ".command", true},
      {std::string("yarno-subtitle-reload-") + kId + ".command.processing", true},
      {"yarno-playback-0190a2b3c4d57e6f8a9b0c1d2e3f4a5b.command.processing", true},
      {"yarno-playback-{0190a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b}.state", true},
      {"yarno-playback-urn:uuid:0190a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b.state", true},
      {"yarno-playback-not-a-uuid.command", false},
      {"yarno-playback-.command", false},
      {std::string("yarno-learning-overlay-") + kId + ".ass.nope.tmp", false},
      {std::string("yarno-playback-") + kId + ".other", false},
      {std::string("yarno-auto-pause-") + kId + ".lua.bak", false},
      {"yarno.sqlite3", false},
      {"card-media", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_session_file_name(c.name), c.session) << c.name;
}

TEST(SessionFilesTest, SweepDeletesOnlySessionFiles) {
  ScratchDir dir;
  const std::string session = std::string("yarno-playback-") + kId + ".command.processing";
  const std::string overlay = std::string("yarno-learning-overlay-") + kId + ".ass";
  write_bytes(dir / session, "x");
  write_bytes(dir / overlay, "x");
  write_bytes(dir / "yarno-playback-xyz.command", "x");
  write_bytes(dir / "yarno.sqlite3", "x");
  std::filesystem::create_directory(dir / (std::string("yarno-playback-") + kId + ".state"));
  std::filesystem::create_directory(dir / "card-media");
  write_bytes(dir / "card-media" / overlay, "x");

  sweep_session_files(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / session));
  EXPECT_FALSE(std::filesystem::exists(dir / overlay));
  EXPECT_TRUE(std::filesystem::exists(dir / "yarno-playback-xyz.command"));
  EXPECT_TRUE(std::filesystem::exists(dir / "yarno.sqlite3"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / (std::string("yarno-playback-") + kId + ".state")));
  EXPECT_TRUE(std::filesystem::exists(dir / "card-media" / overlay));

  sweep_session_files(dir / "absent");  // an unreadable folder is skipped
}

TEST(SessionFilesTest, RemoveDeletesAllEightNames) {
  ScratchDir dir;
  auto files = SessionControlFiles::in(dir.path(), kId);
  EXPECT_EQ(files.script.filename(), std::string("yarno-auto-pause-") + kId + ".lua");
  EXPECT_EQ(files.auto_pause_state.filename(), std::string("yarno-auto-pause-") + kId + ".state");
  EXPECT_EQ(files.playback_state.filename(), std::string("yarno-playback-") + kId + ".state");
  EXPECT_EQ(files.command.filename(), std::string("yarno-playback-") + kId + ".command");
  EXPECT_EQ(files.subtitle_reload.filename(), std::string("yarno-subtitle-reload-") + kId + ".command");
  for (const auto& path : {files.script, files.auto_pause_state, files.playback_state, files.command,
                           files.subtitle_reload})
    write_bytes(path, "x");
  write_bytes(dir / (std::string("yarno-playback-") + kId + ".state.tmp"), "x");
  write_bytes(dir / (std::string("yarno-playback-") + kId + ".command.processing"), "x");
  write_bytes(dir / (std::string("yarno-subtitle-reload-") + kId + ".command.processing"), "x");
  write_bytes(dir / "keep.txt", "x");
  files.remove();
  files.remove();  // missing files are fine
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
}

}  // namespace
}  // namespace yarno::integrations::mpv
