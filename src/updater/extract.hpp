#pragma once
// Unpacks a release archive (gzip tar of one folder "Yarno.app/") into a folder, refusing
// everything that could reach outside it or that a release never holds. Blocking file work.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace yarno::updater {

inline constexpr std::string_view kBundleName = "Yarno.app";

struct ExtractLimits {
  std::size_t max_entries = 10'000;
  std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;
  std::size_t max_path_bytes = 4096;
};

// Reads `archive` (tar + gzip only) into `destination`, an empty folder, as
// `destination/Yarno.app`. Accepts regular files and folders under "Yarno.app/"; refuses
// absolute or ".." paths, links of either kind, devices and FIFOs, repeated names, more
// entries, bytes or path length than the limits, and a tree without an executable
// "bin/yarno". Files are created O_EXCL|O_NOFOLLOW; setuid, setgid, sticky and group/other
// write bits are dropped. On a refusal what was written stays in `destination` for the caller
// to delete. The sentence is for diagnostics only.
Result<void, std::string> extract_release(const std::filesystem::path& archive,
                                          const std::filesystem::path& destination,
                                          const ExtractLimits& limits = {});

}  // namespace yarno::updater
