// Unpacking a release: a well-formed archive becomes Yarno.app with its modes made safe;
// every hostile archive is refused without anything written outside the destination.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/release_fixture.hpp"
#include "updater/extract.hpp"

namespace yarno::updater {
namespace {

using testing::ArchiveEntry;

// Each Sandbox is a temporary folder holding the archive file and a dest folder to extract into;
// all of it is removed when the Sandbox goes away.
struct Sandbox {
  std::filesystem::path root;
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarno-extract-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "dest");
  }
  ~Sandbox() { std::filesystem::remove_all(root); }
  // Every call overwrites the same a.tar.gz, and only ever writes it inside root.
  Result<void, std::string> extract(const std::string& archive, const ExtractLimits& limits = {}) {
    std::ofstream(root / "a.tar.gz", std::ios::binary) << archive;
    return extract_release(root / "a.tar.gz", root / "dest", limits);
  }
};

// These two entries together are the least a release needs. Most cases below add one hostile entry
// to them so that only that entry causes the refusal.
const ArchiveEntry kBundle{"Yarno.app/", ArchiveEntry::Folder, "", 0755};
const ArchiveEntry kProgram{"Yarno.app/bin/yarno", ArchiveEntry::File, "#!/bin/sh\n", 0755};

// A bin folder at 0777 should come out 0755, and a program at 06777 (setuid and setgid) 0755. A
// sticky 01666 file should come out 0644. The test also covers a leading "./" and non-ASCII names.
TEST(UpdaterExtract, UnpacksAReleaseAndDropsUnsafeModeBits) {
  Sandbox box;
  auto result = box.extract(testing::make_tar_gz(
      {kBundle, {"Yarno.app/bin/", ArchiveEntry::Folder, "", 0777}, {"Yarno.app/bin/yarno", ArchiveEntry::File, "#!/bin/sh\n", 06777},
       {"./Yarno.app/share/字幕.txt", ArchiveEntry::File, "ありがとう", 01666}}));
  ASSERT_TRUE(result.ok()) << result.error();
  struct stat info {};
  ASSERT_EQ(::stat((box.root / "dest/Yarno.app/bin/yarno").c_str(), &info), 0);
  // The 07777 mask keeps the special bits and permissions and drops the file type, so any kept
  // setuid or sticky bit would fail the check.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((box.root / "dest/Yarno.app/bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((box.root / "dest/Yarno.app/share/字幕.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(UpdaterExtract, RefusesHostileArchives) {
  std::vector<ArchiveEntry> many{kBundle, kProgram};
  // 10,001 added entries plus the bundle and program make 10,003, past the 10,000 the case names.
  for (int i = 0; i < 10'001; ++i) many.push_back({"Yarno.app/f" + std::to_string(i), ArchiveEntry::File, "", 0644});
  struct Case {
    const char* name;
    std::string archive;
  } cases[] = {
      {"an absolute path", testing::make_tar_gz({kBundle, kProgram, {"/tmp/yarno-evil", ArchiveEntry::File, "x"}})},
      {"a climbing path", testing::make_tar_gz({kBundle, kProgram, {"Yarno.app/../../evil", ArchiveEntry::File, "x"}})},
      {"a path outside the bundle", testing::make_tar_gz({kBundle, kProgram, {"Other/evil", ArchiveEntry::File, "x"}})},
      {"a symbolic link", testing::make_tar_gz({kBundle, {"Yarno.app/bin", ArchiveEntry::Symlink, "/tmp"}, kProgram})},
      {"a hard link", testing::make_tar_gz({kBundle, kProgram, {"Yarno.app/passwd", ArchiveEntry::Hardlink, "/etc/passwd"}})},
      {"a FIFO", testing::make_tar_gz({kBundle, kProgram, {"Yarno.app/pipe", ArchiveEntry::Fifo}})},
      {"a repeated name", testing::make_tar_gz({kBundle, kProgram, kProgram})},
      {"over 10,000 entries", testing::make_tar_gz(many)},
      {"a path over 4,096 bytes",
       testing::make_tar_gz({kBundle, kProgram, {"Yarno.app/" + std::string(4100, 'a'), ArchiveEntry::File, "x"}})},
      {"no bin/yarno", testing::make_tar_gz({kBundle, {"Yarno.app/README", ArchiveEntry::File, "x"}})},
      {"a bin/yarno that is not executable",
       testing::make_tar_gz({kBundle, {"Yarno.app/bin/yarno", ArchiveEntry::File, "x", 0644}})},
      {"a plain tar", testing::make_tar_gz({kBundle, kProgram}, false)},
      {"not an archive", "Yarno release\n"},
      {"a truncated archive", testing::good_release().substr(0, 60)},
  };
  // A fresh sandbox per case keeps one case's leftovers from affecting the next.
  for (const auto& c : cases) {
    Sandbox box;
    EXPECT_FALSE(box.extract(c.archive).ok()) << c.name;
  }
  // Checks that the absolute-path case wrote nothing at its target outside the sandbox.
  EXPECT_FALSE(std::filesystem::exists("/tmp/yarno-evil"));
}

TEST(UpdaterExtract, RefusesMoreUnpackedBytesThanTheLimit) {
  Sandbox box;
  ExtractLimits limits;
  // The limit is 1 MiB. The entry's header declares 1 MiB + 1 bytes, and that many filler bytes
  // are written, so the total is one byte over.
  limits.max_unpacked_bytes = 1 << 20;
  auto result = box.extract(
      testing::make_tar_gz({kBundle, kProgram, {"Yarno.app/big", ArchiveEntry::File, "", 0644, (1 << 20) + 1}}), limits);
  EXPECT_FALSE(result.ok());
}

}  // namespace
}  // namespace yarno::updater
