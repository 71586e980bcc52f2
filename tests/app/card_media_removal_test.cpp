// Deleting card media files: only entries directly in the card media folder, missing files
// count as deleted, folders are refused, and a link is removed itself, never its target.

#include "app/card_media_removal.hpp"

#include <fstream>

#include "../database/database_test_support.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;

// Fixture whose members are built in declaration order, so media_ can be derived from dir_.path();
// the constructor body runs after both exist and creates the media folder.
class CardMediaRemoval : public ::testing::Test {
 protected:
  CardMediaRemoval() { fs::create_directories(media_); }
  // Creates any missing parent folders, writes four bytes, and returns the path so a test can
  // later check whether that file still exists.
  fs::path write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "RIFF";
    return path;
  }
  database::testing::TempDir dir_;
  fs::path media_ = dir_.path() / "data" / "card-media";
};

TEST_F(CardMediaRemoval, DeletesFilesInsideTheFolderAndRefusesEverythingElse) {
  const fs::path inside = write(media_ / "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e.wav");
  const fs::path dotted = write(media_ / "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8f.png");
  const fs::path outside = write(dir_.path() / "data" / "yarno.sqlite3");
  // "card-media-old" begins with the same characters as "card-media", so a plain string-prefix
  // comparison of paths would wrongly accept it; here it must be refused.
  const fs::path sibling = write(dir_.path() / "data" / "card-media-old" / "a.wav");
  const fs::path nested = write(media_ / "sub" / "a.wav");
  // A folder inside the media folder that holds another folder, used to check that a non-empty
  // folder is refused and its contents survive.
  fs::create_directories(media_ / "busy" / "inner");

  struct Case {
    const char* name;
    std::string path;
    bool removed;
  };
  // The ".." case names the file by a detour that leads back into the folder and is still removed,
  // so the path is resolved before its place is judged.
  const Case cases[] = {
      {"a file in the folder", inside.string(), true},
      {"a path through ..", (media_ / ".." / "card-media" / dotted.filename()).string(), true},
      {"a missing file", (media_ / "gone.wav").string(), true},
      {"a file outside", outside.string(), false},
      {"a sibling folder sharing the prefix", sibling.string(), false},
      {"a file in a sub-folder", nested.string(), false},
      {"the folder itself", media_.string(), false},
      {"a non-empty folder inside", (media_ / "busy").string(), false},
  };
  // Every refused case must carry AppError::InvalidImport; a success has no error, so that check
  // runs only on failure.
  for (const Case& c : cases) {
    auto status = remove_native_card_media_file(media_, c.path);
    EXPECT_EQ(status.ok(), c.removed) << c.name;
    if (!status.ok()) EXPECT_EQ(status.error(), AppError::InvalidImport) << c.name;
  }
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(dotted));
  for (const fs::path& kept : {outside, sibling, nested}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::exists(media_ / "busy" / "inner"));
}

// Covers a link to a file inside, a link to a file outside and a link to nothing; each is
// accepted, the link entry itself disappears, and both real targets remain.
TEST_F(CardMediaRemoval, ALinkIsRemovedWithoutTouchingItsTarget) {
  const fs::path other_card = write(media_ / "other.wav");
  const fs::path outside = write(dir_.path() / "secret.txt");
  fs::create_symlink(other_card, media_ / "link-in.wav");
  fs::create_symlink(outside, media_ / "link-out.wav");
  fs::create_symlink(dir_.path() / "nowhere", media_ / "dangling.wav");
  for (const char* name : {"link-in.wav", "link-out.wav", "dangling.wav"}) {
    EXPECT_TRUE(remove_native_card_media_file(media_, (media_ / name).string()).ok()) << name;
    // symlink_status does not follow the link, so this checks the link entry itself, including the
    // dangling one that status() would already report as absent.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(media_ / name))) << name;
  }
  EXPECT_TRUE(fs::exists(other_card));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(CardMediaRemoval, AMissingFolderIsRefused) {
  // A missing file normally counts as deleted, but when the media folder itself is absent the call
  // is refused.
  EXPECT_FALSE(remove_native_card_media_file(dir_.path() / "absent", (dir_.path() / "absent" / "a.wav").string()).ok());
}

}  // namespace
}  // namespace yarno::app
