// The card media folder: bounded reads inside the folder only, images checked against their
// stored type, the guard over freshly written files, and the start-up pruning of orphans.

#include "app/card_media.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../database/database_test_support.hpp"
#include "app/card_media_pruning.hpp"
#include "core/uuid.hpp"
#include "support/card_images.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes unchanged, so file sizes match the string lengths exactly; an
// existing file is overwritten.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// outside_ is named "card-media-other", sharing the media folder's prefix, so it doubles as the
// sibling-folder case.
class CardMediaFolder : public ::testing::Test {
 protected:
  CardMediaFolder() {
    fs::create_directories(media_);
    fs::create_directories(outside_);
  }
  // Collapses each result to "type:size" or "refused" so a whole case compares as one string.
  std::string read_audio(const fs::path& path) {
    auto media = read_native_card_audio_file(media_, path.string());
    return media.ok() ? media->content_type + ":" + std::to_string(media->bytes.size()) : "refused";
  }
  std::string read_image(const fs::path& path, const std::string& type) {
    auto media = read_native_card_image_file(media_, path.string(), type);
    return media.ok() ? media->content_type + ":" + std::to_string(media->bytes.size()) : "refused";
  }

  database::testing::TempDir dir_;
  fs::path media_ = dir_.path() / "card-media";
  fs::path outside_ = dir_.path() / "card-media-other";
};

TEST_F(CardMediaFolder, ReadsAudioWithinItsBoundsFromInsideTheFolderOnly) {
  // The expected size 5242880 is 5 × 1024 × 1024; a file of exactly that size is read, while one
  // byte more is refused, so the limit is inclusive.
  write(media_ / "limit.wav", std::string(kMaxCardAudioFileBytes, 'a'));
  write(media_ / "over.wav", std::string(kMaxCardAudioFileBytes + 1, 'a'));
  // A zero-byte file is refused, not read as empty audio.
  write(media_ / "empty.wav", "");
  write(media_ / "ten.wav", "0123456789");
  write(outside_ / "secret.wav", "outside");
  // out-link leads out of the folder and is refused; in-link leads to ten.wav inside and is read
  // as 10 bytes, so a link is judged by where its target lies.
  fs::create_symlink(outside_ / "secret.wav", media_ / "out-link.wav");
  fs::create_symlink(media_ / "ten.wav", media_ / "in-link.wav");
  struct Case {
    const char* name;
    fs::path path;
    std::string expected;
  };
  const Case cases[] = {
      {"5 MiB", media_ / "limit.wav", "audio/wav:5242880"},
      {"one byte over", media_ / "over.wav", "refused"},
      {"empty", media_ / "empty.wav", "refused"},
      {"any ten bytes", media_ / "ten.wav", "audio/wav:10"},
      {"dot-dot back into the folder", media_ / ".." / "card-media" / "ten.wav", "audio/wav:10"},
      {"a sibling folder sharing the prefix", outside_ / "secret.wav", "refused"},
      {"a link pointing outside", media_ / "out-link.wav", "refused"},
      {"a link to a file inside", media_ / "in-link.wav", "audio/wav:10"},
      {"the folder itself", media_, "refused"},
      {"missing", media_ / "gone.wav", "refused"},
  };
  // "0123456789" is not WAV data yet is answered as audio/wav, so the audio read reports the type
  // without checking the content.
  for (const Case& c : cases) EXPECT_EQ(read_audio(c.path), c.expected) << c.name;
}

TEST_F(CardMediaFolder, ReadsImagesOfTheirStoredTypeWithinTwoMebibytes) {
  // A valid 10×10 PNG padded with zero bytes up to 2097152 (2 × 1024 × 1024) is still accepted, so
  // trailing bytes after the image are tolerated; over.png adds one byte and is refused.
  std::string limit = yarno::testing::png_bytes(10, 10);
  limit.resize(kMaxCardImageFileBytes, '\0');
  write(media_ / "limit.png", limit);
  write(media_ / "over.png", limit + '\0');
  write(media_ / "cat.png", yarno::testing::png_bytes(10, 10));
  write(media_ / "junk.png", "not an image");
  EXPECT_EQ(read_image(media_ / "limit.png", "image/png"), "image/png:2097152");
  EXPECT_EQ(read_image(media_ / "over.png", "image/png"), "refused");
  // cat.png is a valid PNG but is asked for as image/jpeg and refused, so the bytes must match the
  // stored type; junk.png fails as a PNG.
  EXPECT_EQ(read_image(media_ / "cat.png", "image/jpeg"), "refused");
  EXPECT_EQ(read_image(media_ / "junk.png", "image/png"), "refused");
}

// Files written under a guard that is never committed are deleted when the guard leaves scope.
TEST_F(CardMediaFolder, AnUncommittedGuardDeletesItsFilesAndACommittedOneNone) {
  {
    CopiedCardMedia guard;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      auto written = write_new_card_media_file(media_, name, "bytes", guard);
      ASSERT_TRUE(written.ok());
      EXPECT_EQ(*written, media_ / name);
    }
    fs::remove(media_ / "b.png");  // one already gone does not stop the others
  }
  EXPECT_TRUE(fs::is_empty(media_));
  {
    CopiedCardMedia guard;
    ASSERT_TRUE(write_new_card_media_file(media_, "kept.png", "bytes", guard).ok());
    // After commit the guard deletes nothing on destruction.
    guard.commit();
  }
  EXPECT_TRUE(fs::exists(media_ / "kept.png"));
  // An existing name is never overwritten, nor deleted by the guard that failed to write it.
  {
    CopiedCardMedia guard;
    // Writing to an existing name fails and the failed guard leaves the file alone, so kept.png
    // still holds "bytes" rather than "other".
    EXPECT_FALSE(write_new_card_media_file(media_, "kept.png", "other", guard).ok());
  }
  std::ifstream in(media_ / "kept.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
}

// image/jpeg maps to ".jpg", not ".jpeg"; a type with no known extension, such as image/gif, gives
// an error.
TEST(CardMediaFileName, UsesTheExtensionOfItsContentType) {
  EXPECT_EQ(card_media_file_name("u", "image/jpeg").value(), "u.jpg");
  EXPECT_EQ(card_media_file_name("u", "image/webp").value(), "u.webp");
  EXPECT_EQ(card_media_file_name("u", "audio/wav").value(), "u.wav");
  EXPECT_FALSE(card_media_file_name("u", "image/gif").ok());
}

// Adds an in-memory database with one card row, so attachment rows have a card to name; card_
// already holds its uid when the constructor body runs.
class CardMediaPruning : public CardMediaFolder {
 protected:
  CardMediaPruning() {
    database_ = database::Database::open_in_memory().value();
    exec("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,deck_uid,review_order,language_code) "
         "VALUES('" + card_ + "','猫','ねこ','cat','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00',"
         "'00000000-0000-4000-8000-000000000001',1,'ja')");
  }
  // ASSERT in a void helper returns only from exec, not from the test; the SQL is printed when it
  // fails.
  void exec(const std::string& sql) {
    ASSERT_TRUE(database_->with_connection([&](database::Connection& c) { return c.exec(sql); }).ok()) << sql;
  }
  // Attachments are all prompt images of card_; in the test below, the file path stored in the row
  // decides what is kept, not the attachment uid.
  void attach(const std::string& uid, const std::string& path) {
    exec("INSERT INTO native_card_media_attachments(uid,card_uid,kind,file_path,content_type,image_side,created_at) "
         "VALUES('" + uid + "','" + card_ + "','card_image','" + path + "','image/png','prompt','2026-01-01')");
  }
  // A set, so the order in which the folder is listed does not matter.
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(media_)) out.insert(entry.path().filename().string());
    return out;
  }

  std::shared_ptr<database::Database> database_;
  std::string card_ = new_uid_v7();
};

// elsewhere.png has an attachment whose uid matches its stem but whose path names another file, so
// it is deleted; orphan.wav goes too, and the uid.jpg link is removed while its target stays.
// Kept: the referenced file, the uppercase .PNG, the non-uid notes.png, the uid-named folder and
// the file referenced through a linked path.
TEST_F(CardMediaPruning, DeletesOrphansAndKeepsReferencedAndForeignEntries) {
  const std::string referenced = new_uid_v7(), orphan = new_uid_v7(), elsewhere = new_uid_v7();
  const std::string upper = new_uid_v7(), folder = new_uid_v7(), linked = new_uid_v7();
  write(media_ / (referenced + ".png"), "x");
  write(media_ / (orphan + ".wav"), "x");
  write(media_ / (elsewhere + ".png"), "x");
  write(media_ / (upper + ".PNG"), "x");
  write(media_ / "notes.png", "x");
  write(outside_ / "target.png", "x");
  fs::create_symlink(outside_ / "target.png", media_ / (new_uid_v7() + ".jpg"));
  fs::create_directory(media_ / (folder + ".png"));
  write(media_ / (folder + ".png") / "inside", "x");
  write(media_ / (linked + ".png"), "x");
  attach(referenced, (media_ / (referenced + ".png")).string());
  attach(elsewhere, (media_ / "another-file.png").string());
  // The same file named through a linked data folder stays.
  fs::create_directory_symlink(dir_.path(), dir_.path().parent_path() / (dir_.path().filename().string() + "-link"));
  // via_link names the same media folder through a linked data folder, so the stored path differs
  // as text but resolves to the same file, which must not count as orphaned.
  const fs::path via_link = dir_.path().parent_path() / (dir_.path().filename().string() + "-link") / "card-media";
  attach(linked, (via_link / (linked + ".png")).string());

  std::vector<std::string> lines;
  // Collects the prune's log lines; exactly one is expected, reporting the uid-named folder as
  // skipped.
  ASSERT_TRUE(prune_orphan_card_media_files(media_, *database_, kMaxPruneLookups,
                                            [&](std::string_view line) { lines.emplace_back(line); })
                  .ok());
  // The link to the data folder is removed once the prune has run.
  fs::remove(dir_.path().parent_path() / (dir_.path().filename().string() + "-link"));
  EXPECT_EQ(names(), (std::set<std::string>{referenced + ".png", upper + ".PNG", "notes.png", folder + ".png",
                                            linked + ".png"}));
  EXPECT_TRUE(fs::exists(outside_ / "target.png")) << "a link is removed, never its target";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Yarno card-media prune_skipped=" + folder + ".png"), std::string::npos);
}

// 4097 unreferenced uid-named files under the default limit: 4096 lookups delete 4096 of them,
// leaving 1 candidate plus readme.txt, which is never a candidate.
TEST_F(CardMediaPruning, StopsAfter4096Lookups) {
  for (int i = 0; i < 4097; ++i) write(media_ / (new_uid_v7() + ".png"), "x");
  write(media_ / "readme.txt", "x");
  ASSERT_TRUE(prune_orphan_card_media_files(media_, *database_).ok());
  EXPECT_EQ(names().size(), 2u);  // one candidate waits for a later start, beside the foreign file
}

// A folder that cannot be listed fails; after the attachments table is dropped, the lookup fails
// and the one candidate file is still there, so a failed lookup deletes nothing.
TEST_F(CardMediaPruning, AnUnlistableFolderOrAFailedLookupFails) {
  EXPECT_FALSE(prune_orphan_card_media_files(media_ / "missing", *database_).ok());
  write(media_ / (new_uid_v7() + ".png"), "x");
  exec("DROP TABLE native_card_media_attachments");
  EXPECT_FALSE(prune_orphan_card_media_files(media_, *database_).ok());
  EXPECT_EQ(names().size(), 1u);
}

}  // namespace
}  // namespace yarno::app
