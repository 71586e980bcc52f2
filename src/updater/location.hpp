#pragma once
// Where the running application is installed, and whether the updater may replace it there.
// Updatable only when the real executable lies in a folder named "*.app" whose parent accepts
// a probe file and belongs to this user without group or other write permission; never
// anything that would need elevated rights (/usr, build folders).

#include <filesystem>
#include <optional>
#include <string_view>

namespace yarno::updater {

enum class InstallLocation { Updatable, Translocated, ReadOnly };

std::string_view location_name(InstallLocation location);

// Classifies an executable path (none: the system could not give one). Probes the bundle's
// parent folder; the probe file is always deleted. Blocking file work.
InstallLocation classify_install_location(const std::optional<std::filesystem::path>& executable);

// Creates ".yarno-update-probe" plus six random characters in `folder` (O_CREAT|O_EXCL|
// O_NOFOLLOW) and deletes it again; true when it could be created.
bool directory_accepts_writes(const std::filesystem::path& folder);

// The bundle folder ("…/Yarno.app") enclosing `executable`, if any.
std::optional<std::filesystem::path> enclosing_bundle(const std::filesystem::path& executable);

// The location of this process's executable, computed once (the first caller computes it,
// later callers wait for and read the same value).
InstallLocation current_install_location();
// The running bundle folder when the location is updatable.
std::optional<std::filesystem::path> current_bundle();

}  // namespace yarno::updater
