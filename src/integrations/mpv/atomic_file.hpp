#pragma once
// Files another process may read while we write them (mpv reads the overlay, the auto-pause
// state and the command file) are written under a temporary name in the same folder and
// renamed into place, so a reader sees either the old or the new complete content. The
// temporary file is always a new file of the owner alone: nothing planted at its name, a link
// included, is ever written through.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace yarno::integrations::mpv {

// Suffix shape of the temporary names: the final name, ".", a random UUID and ".tmp".
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Writes `bytes` to `target` through a temporary sibling created exclusively with mode 0600,
// and a rename. False when any step fails; the temporary file is then removed and `target` is
// left as it was.
bool write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a regular file of at most `max_bytes` bytes. Links are not followed
// and a pipe or device never blocks the call: anything but a regular file, a larger file or a
// failed read gives nothing.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace yarno::integrations::mpv
