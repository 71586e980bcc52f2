#pragma once
// Video files the user picks for the episode library: the title an added file gets, and the
// listing of the videos directly inside a chosen folder. File system reads only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

inline constexpr std::size_t kMaxFolderEntries = 512;
inline constexpr std::size_t kMaxFolderVideos = 24;

// The file stem trimmed, when it is UTF-8, not blank and free of control characters; the
// fallback (every caller passes the file name) otherwise. Never fails.
std::string local_episode_title(const std::filesystem::path& path, std::string_view fallback);

// The video files directly inside a folder: the first 512 entries of its listing are looked at
// (an unreadable entry counts and is skipped), regular files only (a symbolic link is skipped,
// never followed) that pass the video file check; sorted by the lower-cased name, then by the
// name's bytes; the first 24. A folder that cannot be resolved, is not a folder or cannot be
// listed, and one without any such file, is "invalid local media file".
Result<std::vector<integrations::mpv::ValidatedFile>> direct_folder_media(std::string_view folder);

}  // namespace yarno::app
