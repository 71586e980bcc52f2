/*
 * validated_local_file accepts a path only when it names an existing file rather than a folder,
 * with an extension from the given list in any letter case. The name must have no control
 * characters, valid UTF-8 and a canonical path within kMaxCanonicalPathBytes. The function returns
 * the canonical path and the final file name, and fails with whichever error the caller passes.
 * read_local_subtitle returns a subtitle file's bytes unchanged, or refuses it for size, encoding
 * or availability.
 */
#include "integrations/mpv/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "integrations/mpv/mpv_test_support.hpp"

namespace yarno::integrations::mpv {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

// relative is joined to the scratch folder. video_list picks kVideoExtensions over
// kSubtitleExtensions, and accepted is the expected outcome.
struct PathCase {
  const char* name;
  const char* relative;  // inside the scratch folder
  bool video_list;
  bool accepted;
};

class ValidatedLocalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(dir / "EPISODE.MKV", "v");
    write_bytes(dir / "episode.mp4", "v");
    write_bytes(dir / "clip.WebM", "v");
    write_bytes(dir / "x.mkv.part", "v");
    write_bytes(dir / "notes.txt", "v");
    write_bytes(dir / ".mkv", "v");
    write_bytes(dir / "Subs.SRT", "s");
    write_bytes(dir / "subs.srt.bak", "s");
    write_bytes(dir / "tab\there.mkv", "v");
    std::filesystem::create_directory(dir / "show.mkv");
    std::filesystem::create_directory(dir / "real");
    write_bytes(dir / "real" / "target.avi", "v");
    // One link points at a real file; the other points at a name that is never created.
    std::filesystem::create_symlink(dir / "real" / "target.avi", dir / "link.mkv");
    std::filesystem::create_symlink(dir / "missing.mkv", dir / "dangling.mkv");
  }
  ScratchDir dir;
};

TEST_F(ValidatedLocalFileTest, AcceptsAndRefusesPathsByList) {
  // Only the last suffix counts, so x.mkv.part and subs.srt.bak are refused. A name whose only dot
  // is the first character has no extension.
  const PathCase cases[] = {
      {"upper-case video extension", "EPISODE.MKV", true, true},
      {"plain mp4", "episode.mp4", true, true},
      {"mixed-case webm", "clip.WebM", true, true},
      {"partial download", "x.mkv.part", true, false},
      {"other extension", "notes.txt", true, false},
      {"name whose only dot leads", ".mkv", true, false},
      {"directory named like a video", "show.mkv", true, false},
      {"missing file", "absent.mkv", true, false},
      {"dangling link", "dangling.mkv", true, false},
      {"control character in name", "tab\there.mkv", true, false},
      {"subtitle on the video list", "Subs.SRT", true, false},
      {"upper-case srt", "Subs.SRT", false, true},
      {"srt with another suffix", "subs.srt.bak", false, false},
      {"video on the subtitle list", "episode.mp4", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = (dir / c.relative).string();
    // The error code is supplied by the caller, and the same value must come back on refusal.
    AppError failure = c.video_list ? AppError::InvalidMediaFile : AppError::InvalidImport;
    auto result = c.video_list ? validated_local_file(path, kVideoExtensions, failure)
                               : validated_local_file(path, kSubtitleExtensions, failure);
    EXPECT_EQ(result.ok(), c.accepted);
    if (!result.ok()) EXPECT_EQ(result.error(), failure);
  }
}

// Both the canonical path and the name are taken from the link's target, not from the link itself.
TEST_F(ValidatedLocalFileTest, SymbolicLinkYieldsTargetPathAndName) {
  auto result = validated_local_file((dir / "link.mkv").string(), kVideoExtensions, AppError::InvalidMediaFile);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->canonical_path, std::filesystem::canonical(dir / "real" / "target.avi"));
  EXPECT_EQ(result->file_name, "target.avi");
}

// The ".." step is resolved away, leaving the plain canonical path.
TEST_F(ValidatedLocalFileTest, RelativeSegmentsAreResolved) {
  auto path = (dir / "real" / ".." / "episode.mp4").string();
  auto result = validated_local_file(path, kVideoExtensions, AppError::InvalidMediaFile);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->canonical_path, std::filesystem::canonical(dir / "episode.mp4"));
  EXPECT_EQ(result->file_name, "episode.mp4");
}

TEST_F(ValidatedLocalFileTest, RefusesNonUtf8NameAndOverlongPath) {
  write_bytes(dir / "bad\xff.mkv", "v");
  EXPECT_FALSE(validated_local_file((dir / "bad\xff.mkv").string(), kVideoExtensions,
                                    AppError::InvalidMediaFile).ok());

  // A path over 4,096 bytes, built relative to folder handles since one path text of that
  // length is beyond what the kernel takes at once.
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string component(200, 'd');
  std::string long_path = dir.path().string();
  // Each pass adds 201 bytes ("/" plus 200 'd's) and stops once the text exceeds
  // kMaxCanonicalPathBytes.
  while (long_path.size() <= kMaxCanonicalPathBytes) {
    ASSERT_EQ(::mkdirat(fd, component.c_str(), 0700), 0);
    int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    long_path += "/" + component;
  }
  int file = ::openat(fd, "long.mkv", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  auto result = validated_local_file(long_path + "/long.mkv", kVideoExtensions, AppError::InvalidMediaFile);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AppError::InvalidMediaFile);
}

// The limit is inclusive: exactly kMaxSubtitleFileBytes passes and one byte more gives
// SubtitleTooLarge. The lone 0xE9 byte is not valid UTF-8. An empty file is accepted. A missing
// file and a folder both give SubtitleFileUnavailable.
TEST(ReadLocalSubtitleTest, SizeLimitAndEncoding) {
  ScratchDir dir;
  write_bytes(dir / "exact.srt", std::string(kMaxSubtitleFileBytes, 'a'));
  write_bytes(dir / "over.srt", std::string(kMaxSubtitleFileBytes + 1, 'a'));
  write_bytes(dir / "latin1.srt", "caf\xe9");
  write_bytes(dir / "empty.srt", "");
  std::filesystem::create_directory(dir / "folder.srt");

  struct Case {
    const char* name;
    const char* file;
    std::optional<AppError::Variant> error;
  } cases[] = {
      {"exactly 8 MiB", "exact.srt", std::nullopt},
      {"one byte over", "over.srt", AppError::SubtitleTooLarge},
      {"not UTF-8", "latin1.srt", AppError::InvalidSubtitleFile},
      {"empty file", "empty.srt", std::nullopt},
      {"missing file", "absent.srt", AppError::SubtitleFileUnavailable},
      {"a folder", "folder.srt", AppError::SubtitleFileUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_local_subtitle(dir / c.file);
    ASSERT_EQ(result.ok(), !c.error.has_value());
    if (c.error) EXPECT_EQ(result.error(), *c.error);
  }
  // At the limit the whole content is returned.
  EXPECT_EQ(read_local_subtitle(dir / "exact.srt")->size(), kMaxSubtitleFileBytes);
}

// The bytes come back untouched, including the UTF-8 byte order mark and CRLF line ends. UTF-16
// and Shift_JIS files are refused as InvalidSubtitleFile.
TEST(ReadLocalSubtitleTest, KeepsByteOrderMarkAndLineEndings) {
  auto bom = read_local_subtitle(testing::fixture("two_cues_bom.srt"));
  ASSERT_TRUE(bom.ok());
  EXPECT_EQ(bom->substr(0, 4), "\xEF\xBB\xBF" "1");
  auto crlf = read_local_subtitle(testing::fixture("two_cues_crlf.srt"));
  ASSERT_TRUE(crlf.ok());
  EXPECT_NE(crlf->find("\r\n"), std::string::npos);

  for (const char* name : {"two_cues_utf16.srt", "two_cues_shift_jis.srt"}) {
    SCOPED_TRACE(name);
    auto result = read_local_subtitle(testing::fixture(name));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AppError::InvalidSubtitleFile);
  }
}

}  // namespace
}  // namespace yarno::integrations::mpv
