/*
 * Classifies where the running program is installed. A path with an AppTranslocation component is
 * Translocated. Otherwise the nearest enclosing .app folder is Updatable only when its parent
 * takes a probe file and is a real folder, owned by this user and not writable by group or others;
 * anything else is ReadOnly. The current process's result is computed once from /proc/self/exe and
 * shared by current_install_location and current_bundle.
 */
#include "updater/location.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace yarno::updater {

namespace {

// The defaults (ReadOnly, no bundle) are what every failed check returns through {}.
struct Located {
  InstallLocation location = InstallLocation::ReadOnly;
  std::optional<std::filesystem::path> bundle;
};

// A parent the updater may write into: a real folder, owned by this user, not writable by
// group or others (anyone else could then swap the bundle under us).
bool private_parent(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != ::geteuid()) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Located locate(const std::optional<std::filesystem::path>& executable) {
  if (!executable || executable->empty()) return {};
  // Whole components are compared, so a component that merely contains the word does not match.
  for (const auto& part : *executable)
    if (part == "AppTranslocation") return {InstallLocation::Translocated, std::nullopt};
  auto bundle = enclosing_bundle(*executable);
  if (!bundle) return {};
  std::filesystem::path parent = bundle->parent_path();
  // Covers a bundle with no distinct parent, such as the relative path "Yarno.app", whose
  // parent_path is empty.
  if (parent.empty() || parent == *bundle) return {};
  // The probe runs first and briefly creates a file in the parent.
  if (!directory_accepts_writes(parent) || !private_parent(parent)) return {};
  return {InstallLocation::Updatable, bundle};
}

const Located& current() {
  static std::once_flag once;
  static Located located;
  // Concurrent first callers wait for a single computation, and later calls read the cached value.
  // If the link cannot be read, the result is ReadOnly.
  std::call_once(once, [] {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    located = locate(error ? std::nullopt : std::optional<std::filesystem::path>(exe));
  });
  return located;
}

}  // namespace

std::string_view location_name(InstallLocation location) {
  switch (location) {
    case InstallLocation::Updatable: return "updatable";
    case InstallLocation::Translocated: return "translocated";
    case InstallLocation::ReadOnly: return "readOnly";
  }
  // Reached only for a value outside the enumerators.
  return "readOnly";
}

std::optional<std::filesystem::path> enclosing_bundle(const std::filesystem::path& executable) {
  // Normalising is purely textual: /x/Yarno.app/bin/../bin/yarno becomes /x/Yarno.app/bin/yarno,
  // and walking up finds /x/Yarno.app first. The innermost match wins.
  std::filesystem::path at = executable.lexically_normal();
  while (!at.empty()) {
    if (at.extension() == ".app" && at.stem() != "") return at;
    std::filesystem::path up = at.parent_path();
    // The root's parent is the root itself, which ends the walk.
    if (up == at) break;
    at = up;
  }
  return std::nullopt;
}

bool directory_accepts_writes(const std::filesystem::path& folder) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // libsodium must be initialised before randombytes_uniform is used.
  if (sodium_init() < 0) return false;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool accepted = false;
  for (int attempt = 0; attempt < 8 && !accepted; ++attempt) {
    std::string name = ".yarno-update-probe";
    // sizeof minus one leaves out the terminating NUL, so each of the six letters is drawn from 62
    // characters.
    for (int i = 0; i < 6; ++i) name += kLetters[randombytes_uniform(sizeof kLetters - 1)];
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlinkat(dir, name.c_str(), 0);
      accepted = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  ::close(dir);
  return accepted;
}

InstallLocation classify_install_location(const std::optional<std::filesystem::path>& executable) {
  return locate(executable).location;
}

InstallLocation current_install_location() { return current().location; }

std::optional<std::filesystem::path> current_bundle() { return current().bundle; }

}  // namespace yarno::updater
