#pragma once
// Deleting card media files: only an entry directly inside the card media folder is removed,
// and a symbolic link is removed itself, never the file it points to (which may be another
// card's). Synchronous file work; callers run it on the blocking pool without the database
// lock.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace yarno::app {

// Removes the entry at `file_path`. A missing entry counts as removed. "invalid import" when the
// folder cannot be resolved, the entry's own folder does not resolve to the card media folder,
// the entry is a folder, or the deletion fails.
Status remove_native_card_media_file(const std::filesystem::path& card_media_dir, std::string_view file_path);

}  // namespace yarno::app
