// Anki package drafts: the bounded package read by extension, and leases that refuse a busy
// draft at once and free it when they end.

#include "app/anki_drafts.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../database/database_test_support.hpp"

namespace yarno::app {
namespace {

namespace fs = std::filesystem;

TEST(AnkiPackageRead, OnlyALowerCaseApkgExtensionIsRead) {
  database::testing::TempDir dir;
  struct Case {
    const char* name;
    bool read;
  };
  const Case cases[] = {{"Core 2k.apkg", true}, {"deck.APKG", false}, {".apkg", false},
                        {"deck", false},        {"deck.apkg.zip", false}, {"deck.colpkg", false}};
  for (const Case& c : cases) {
    std::ofstream(dir.path() / c.name, std::ios::binary) << "PK";
    auto bytes = read_bounded_anki_package(dir.path() / c.name);
    EXPECT_EQ(bytes.ok(), c.read) << c.name;
    if (bytes.ok()) EXPECT_EQ(bytes->size(), 2u);
  }
  EXPECT_FALSE(read_bounded_anki_package(dir.path() / "missing.apkg").ok());
}

TEST(AnkiPackageRead, AFileOverTheLimitIsRefused) {
  database::testing::TempDir dir;
  const fs::path path = dir.path() / "big.apkg";
  std::ofstream(path, std::ios::binary).put('x');
  fs::resize_file(path, kMaxAnkiPackageFileBytes + 1);  // sparse: nothing is written to disk
  EXPECT_FALSE(read_bounded_anki_package(path).ok());
}

TEST(AnkiDraftLease, ABusyDraftIsRefusedAtOnceAndFreedWhenTheLeaseEnds) {
  AnkiDraftMap drafts;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_TRUE(store_only_anki_package_draft(drafts, "a", bytes).ok());
  {
    auto lease = acquire_anki_package_draft(drafts, "a");
    ASSERT_TRUE(lease.ok());
    EXPECT_EQ(lease->bytes().size(), 3u);
    EXPECT_EQ(acquire_anki_package_draft(drafts, "a").error(), AppError::Busy);
    // A new preview replaces the busy draft; the running lease keeps its bytes.
    ASSERT_TRUE(store_only_anki_package_draft(drafts, "b", bytes).ok());
    EXPECT_EQ(lease->bytes().size(), 3u);
  }
  EXPECT_EQ(acquire_anki_package_draft(drafts, "a").error(), AppError::InvalidImport);
  EXPECT_TRUE(acquire_anki_package_draft(drafts, "b").ok());
  EXPECT_TRUE(acquire_anki_package_draft(drafts, "b").ok()) << "the first lease ended";
}

}  // namespace
}  // namespace yarno::app
