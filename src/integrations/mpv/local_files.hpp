#pragma once
// The gate for files the user picks on disk: the video and SRT path check and the bounded
// reading of a subtitle file.

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::mpv {

inline constexpr std::array<std::string_view, 6> kVideoExtensions = {"mkv", "mp4", "m4v",
                                                                     "webm", "mov", "avi"};
inline constexpr std::array<std::string_view, 1> kSubtitleExtensions = {"srt"};

inline constexpr std::size_t kMaxCanonicalPathBytes = 4096;
inline constexpr std::size_t kMaxSubtitleFileBytes = 8 * 1024 * 1024;

struct ValidatedFile {
  std::filesystem::path canonical_path;  // absolute, links resolved, valid UTF-8
  std::string file_name;                 // last component, UTF-8 without control characters
};

// Checks a user-picked path against an extension list (lower-case) and answers the canonical
// path and file name. Every failure, whatever its cause, is `failure` (the "invalid local
// media file" error for videos, "invalid import" for subtitles).
Result<ValidatedFile> validated_local_file(std::string_view path,
                                           std::span<const std::string_view> extensions,
                                           AppError failure);

// Reads a checked subtitle file as UTF-8 text, never more than 8 MiB plus one byte.
Result<std::string> read_local_subtitle(const std::filesystem::path& path);

}  // namespace yarno::integrations::mpv
