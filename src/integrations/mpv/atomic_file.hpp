#pragma once
// Files another process may read while we write them (mpv reads the overlay, the auto-pause
// state and the command file) are written under a temporary name in the same folder and
// renamed into place, so a reader sees either the old or the new complete content.

#include <filesystem>
#include <string_view>

namespace yarno::integrations::mpv {

// Suffix shape of the temporary names: the final name, ".", a random UUID and ".tmp".
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Writes `bytes` to `target` through a temporary sibling and a rename. False when any step
// fails; the temporary file is then removed and `target` is left as it was.
bool write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace yarno::integrations::mpv
