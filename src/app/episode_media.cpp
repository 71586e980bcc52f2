/*
 * Derives the title an added video file gets and lists the videos directly inside a chosen folder.
 * The title is the file stem after UTF-8, blank and control-character checks, or else the caller's
 * fallback. The folder listing resolves the folder, walks a bounded number of entries, and keeps
 * regular files that pass the mpv video check and still resolve into that folder. It then sorts
 * and caps them, and every failure becomes InvalidMediaFile.
 */
#include "app/episode_media.hpp"

#include <algorithm>
#include <system_error>

#include "core/text.hpp"

namespace yarno::app {

namespace mpv = integrations::mpv;

// The UTF-8 check runs before trimming, so text::trim only sees valid text; a stem that trims to
// nothing or holds a control character also gets the fallback.
std::string local_episode_title(const std::filesystem::path& path, std::string_view fallback) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::string(fallback);
  std::string_view trimmed = text::trim(stem);
  if (trimmed.empty() || text::has_control(trimmed)) return std::string(fallback);
  return std::string(trimmed);
}

Result<std::vector<mpv::ValidatedFile>> direct_folder_media(std::string_view folder) {
  // The empty string and text with a NUL byte are refused before any file system call.
  if (folder.empty() || folder.find('\0') != std::string_view::npos) return AppError::InvalidMediaFile;
  std::error_code error;
  // canonical resolves links and relative parts, so `root` is the real folder that each kept
  // file's parent is later compared with.
  const std::filesystem::path root = std::filesystem::canonical(std::filesystem::path(folder), error);
  if (error || !std::filesystem::is_directory(root, error) || error) return AppError::InvalidMediaFile;
  std::filesystem::directory_iterator entries(root, error);
  if (error) return AppError::InvalidMediaFile;

  struct Kept {
    std::string sort_key;
    mpv::ValidatedFile file;
  };
  std::vector<Kept> kept;
  std::size_t looked_at = 0;
  // `looked_at` counts every entry, including skipped ones and non-videos, so a huge folder costs
  // at most 512 entries; an increment error ends the walk but keeps what was already found.
  for (auto entry = entries; entry != std::filesystem::directory_iterator() && looked_at < kMaxFolderEntries;
       entry.increment(error)) {
    if (error) break;
    ++looked_at;
    std::error_code type_error;
    // symlink_status describes the entry itself, so a link pointing at a video is not a regular
    // file here and is skipped.
    auto type = entry->symlink_status(type_error);
    if (type_error || !std::filesystem::is_regular_file(type)) continue;
    auto file = mpv::validated_local_file(entry->path().native(), mpv::kVideoExtensions, AppError::InvalidMediaFile);
    // A name swapped for a link after the listing would resolve elsewhere: only files that
    // still sit directly in the folder are taken.
    if (!file.ok() || file->canonical_path.parent_path() != root) continue;
    kept.push_back({text::to_lower(file->file_name), std::move(file).value()});
  }
  // Lower-cased names give a case-blind order, with the raw bytes breaking ties: "Ep2.mkv",
  // "ep1.mkv" and "EP1.mkv" come out as EP1.mkv, ep1.mkv, Ep2.mkv.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    return a.file.file_name < b.file.file_name;
  });
  if (kept.empty()) return AppError::InvalidMediaFile;
  // The cap is applied after sorting, so the first 24 by name are kept, not the first 24 listed.
  if (kept.size() > kMaxFolderVideos) kept.resize(kMaxFolderVideos);
  std::vector<mpv::ValidatedFile> files;
  files.reserve(kept.size());
  for (auto& item : kept) files.push_back(std::move(item.file));
  return files;
}

}  // namespace yarno::app
