/*
 * Reads and writes card media files kept inside one folder. Reads resolve the folder and the file
 * to canonical paths, compare them component by component, then read the whole file under a size
 * limit. An image's bytes must also be recognised as its stored content type. New files are
 * created exclusively and recorded in a CopiedCardMedia guard, whose destructor deletes them
 * unless the guard was committed.
 */
#include "app/card_media.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/text.hpp"
#include "domain/card_image.hpp"

namespace yarno::app {

namespace {

namespace fs = std::filesystem;

// The canonical path of a file inside the canonical folder, component by component; a missing
// folder or file, or one outside, fails.
Result<fs::path> contained_file(const fs::path& card_media_dir, std::string_view file_path) {
  std::error_code error;
  // Both paths are made canonical, so dot-dot parts and symbolic links are resolved before
  // comparing, and a link inside the folder that points out of it fails.
  const fs::path folder = fs::canonical(card_media_dir, error);
  if (error) return AppError::InvalidImport;
  const fs::path file = fs::canonical(fs::path(file_path), error);
  if (error) return AppError::InvalidImport;
  auto f = file.begin();
  // Each folder component must equal the file's at the same place: folder /m and file /m/a.ogg
  // match on / and m, while /media2/a fails at m against media2.
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *d != *f) return AppError::InvalidImport;
  }
  return file;
}

Result<std::string> read_bounded(const fs::path& card_media_dir, std::string_view file_path, std::uintmax_t limit) {
  YARNO_TRY_ASSIGN(fs::path file, contained_file(card_media_dir, file_path));
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  // A file of zero bytes is refused as well as one over the limit.
  if (error || size < 1 || size > limit) return AppError::InvalidImport;
  std::ifstream in(file, std::ios::binary);
  if (!in) return AppError::InvalidImport;
  std::string bytes;
  // Sized from the earlier file_size, so one read fills the buffer.
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that shrank since its size was read fails.
  if (in.gcount() != static_cast<std::streamsize>(size)) return AppError::InvalidImport;
  return bytes;
}

}  // namespace

Result<NativeCardAudioBytes> read_native_card_audio_file(const fs::path& card_media_dir, std::string_view file_path) {
  YARNO_TRY_ASSIGN(std::string bytes, read_bounded(card_media_dir, file_path, kMaxCardAudioFileBytes));
  return NativeCardAudioBytes{std::string(kCardAudioContentType), std::move(bytes)};
}

Result<NativeCardImageBytes> read_native_card_image_file(const fs::path& card_media_dir, std::string_view file_path,
                                                         std::string_view stored_content_type) {
  YARNO_TRY_ASSIGN(std::string bytes, read_bounded(card_media_dir, file_path, kMaxCardImageFileBytes));
  // The type is recognised from the bytes themselves and must equal the stored one, so a file
  // replaced by one of another kind is refused.
  YARNO_TRY_ASSIGN(std::string_view recognised, domain::valid_card_image_content_type(std::string_view(bytes)));
  if (recognised != stored_content_type) return AppError::InvalidImport;
  return NativeCardImageBytes{std::string(stored_content_type), std::move(bytes)};
}

Result<std::string> card_media_file_name(std::string_view uid, std::string_view content_type) {
  const std::string_view extension = domain::card_media_extension(content_type);
  // An unknown content type gives an empty extension; uid abc with extension ext gives abc.ext.
  if (extension.empty() || uid.empty()) return AppError::InvalidImport;
  return std::string(uid) + "." + std::string(extension);
}

CopiedCardMedia::~CopiedCardMedia() {
  // A committed guard keeps its files; otherwise each recorded path is removed, errors ignored, so
  // an abandoned copy leaves no partial files behind.
  if (committed_) return;
  for (const fs::path& path : paths_) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  paths_.clear();
}

Result<fs::path> write_new_card_media_file(const fs::path& card_media_dir, std::string_view name,
                                           std::string_view bytes, CopiedCardMedia& guard) {
  const fs::path path = card_media_dir / fs::path(std::string(name));
  // O_EXCL: a name that exists already (another file, a link) is refused, never overwritten,
  // and is not added to the guard, which would delete it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return AppError::InvalidImport;
  // Recorded before writing, so a failed write below leaves the partial file for the guard to
  // delete.
  guard.add(path);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried, and a short write advances and loops for the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as failure, so the loop cannot spin without progress.
    if (n <= 0) {
      ::close(fd);
      return AppError::InvalidImport;
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a deferred write error, so its failure also fails the copy.
  if (::close(fd) != 0) return AppError::InvalidImport;
  // The path is stored as text.
  if (!text::is_valid_utf8(path.string())) return AppError::InvalidImport;
  return path;
}

}  // namespace yarno::app
