#include "app/card_media_removal.hpp"

namespace yarno::app {

Status remove_native_card_media_file(const std::filesystem::path& card_media_dir, std::string_view file_path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::canonical(card_media_dir, error);
  if (error) return AppError::InvalidImport;

  const fs::path entry(file_path);
  const fs::path name = entry.filename();
  if (name.empty() || name == "." || name == "..") return AppError::InvalidImport;
  // The entry's folder is resolved; the entry itself is not, so a link is judged as a link.
  const fs::path parent = fs::canonical(entry.parent_path().empty() ? fs::path(".") : entry.parent_path(), error);
  if (error) {
    // A folder that no longer exists cannot hold the file: nothing is left to delete.
    if (error == std::errc::no_such_file_or_directory) return {};
    return AppError::InvalidImport;
  }
  if (parent != folder) return AppError::InvalidImport;

  const fs::path target = parent / name;
  const fs::file_status status = fs::symlink_status(target, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return {};
    return AppError::InvalidImport;
  }
  if (status.type() == fs::file_type::not_found) return {};
  if (status.type() == fs::file_type::directory) return AppError::InvalidImport;
  fs::remove(target, error);
  if (error && error != std::errc::no_such_file_or_directory) return AppError::InvalidImport;
  return {};
}

}  // namespace yarno::app
