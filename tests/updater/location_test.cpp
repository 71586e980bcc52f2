// Where the application is installed decides whether it may update itself: only a "*.app"
// folder whose parent is the learner's own, private and writable. No probe file is ever left.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/location.hpp"

namespace yarno::updater {
namespace {

// Owns a fresh, uniquely named folder under the system temp directory. mkdtemp fills in the six X
// characters in place, which is why the pattern is kept in a mutable std::string and its buffer is
// passed.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yarno-location-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // Owner permissions are set back before removal. The error_code overloads keep filesystem
    // failures from being thrown out of the destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
  }
};

// Counts only the folder's direct children. The tests use it to show that no probe file was left
// behind.
std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(UpdaterLocation, ClassifiesInstallFolders) {
  TempFolder root;
  auto make_bundle = [&](const std::string& parent, mode_t mode) {
    // Creating the folders before the chmod matters, because a 0500 parent would refuse them. The
    // returned executable path is never created as a file.
    std::filesystem::create_directories(root.path / parent / "Yarno.app" / "bin");
    ::chmod((root.path / parent).c_str(), mode);
    return root.path / parent / "Yarno.app" / "bin" / "yarno";
  };
  // 0700 lets only the owner write and 0500 refuses writes. 0770 adds group write, which alone is
  // expected to make the folder ReadOnly.
  std::filesystem::path good = make_bundle("opt", 0700);
  std::filesystem::path refusing = make_bundle("refusing", 0500);
  std::filesystem::path group_writable = make_bundle("shared", 0770);
  std::filesystem::create_directories(root.path / "build" / "bin");
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> exe;
    InstallLocation expected;
  } cases[] = {
      {"a private bundle folder", good, InstallLocation::Updatable},
      {"no .app bundle (a build folder)", root.path / "build" / "bin" / "yarno", InstallLocation::ReadOnly},
      {"a system install", std::filesystem::path("/usr/bin/yarno"), InstallLocation::ReadOnly},
      {"AppTranslocation", root.path / "AppTranslocation" / "X" / "Yarno.app" / "bin" / "yarno",
       InstallLocation::Translocated},
      {"a folder that refuses files", refusing, InstallLocation::ReadOnly},
      {"a group-writable folder", group_writable, InstallLocation::ReadOnly},
      {"no executable path", std::nullopt, InstallLocation::ReadOnly},
  };
  // The AppTranslocation case's folders are never created, yet its expected answer is
  // Translocated.
  for (const auto& c : cases) {
    // Root creates files in any folder, whatever its mode.
    if (::geteuid() == 0 && c.exe == refusing) continue;
    EXPECT_EQ(classify_install_location(c.exe), c.expected) << c.name;
  }
  // After every classification, each parent still holds only Yarno.app, so any file written to
  // probe writability was removed again.
  for (const char* parent : {"opt", "refusing", "shared"}) EXPECT_EQ(entries(root.path / parent), 1u) << parent;
}

TEST(UpdaterLocation, ProbeLeavesNothingBehind) {
  TempFolder root;
  // On an empty writable folder the probe succeeds and the count stays 0. A folder that does not
  // exist is reported as not accepting writes.
  EXPECT_TRUE(directory_accepts_writes(root.path));
  EXPECT_EQ(entries(root.path), 0u);
  EXPECT_FALSE(directory_accepts_writes(root.path / "missing"));
}

TEST(UpdaterLocation, FindsTheEnclosingBundle) {
  // The expected bundle is the Yarno.app ancestor of the executable. A path with no .app component
  // yields nullopt.
  EXPECT_EQ(enclosing_bundle("/home/a/.local/opt/Yarno.app/bin/yarno"),
            std::filesystem::path("/home/a/.local/opt/Yarno.app"));
  EXPECT_EQ(enclosing_bundle("/home/a/src/yarno/build/yarno"), std::nullopt);
}

}  // namespace
}  // namespace yarno::updater
