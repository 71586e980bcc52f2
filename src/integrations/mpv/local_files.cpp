/*
 * Checks a user-chosen local file and reads subtitle files under a size cap. validated_local_file
 * resolves the path with std::filesystem::canonical, so links and relative parts are gone before
 * the extension, file type and UTF-8 checks, and every rejection returns the caller's chosen
 * error. read_local_subtitle reads at most one byte past kMaxSubtitleFileBytes, which shows that a
 * file is too large without reading all of it, and then requires valid UTF-8. Fd closes the
 * descriptor on every return path.
 */
#include "integrations/mpv/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "core/text.hpp"

namespace yarno::integrations::mpv {
namespace {

// The part after the last dot of the name; none for a name whose only dot leads it.
std::optional<std::string> extension_of(const std::string& name) {
  // "sub.srt" gives "srt" and ".srt" gives nothing. "a." gives an empty extension, which matches
  // only if the list holds an empty entry.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<ValidatedFile> validated_local_file(std::string_view path,
                                           std::span<const std::string_view> extensions,
                                           AppError failure) {
  // An embedded NUL would cut the path short at the system call, so the checked name would differ
  // from the one opened.
  if (path.empty() || path.find('\0') != std::string_view::npos) return failure;
  std::error_code error;
  // canonical fails for a path that does not exist, so existence is settled here.
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return failure;
  auto status = std::filesystem::status(canonical, error);
  if (error) return failure;
  std::string name = canonical.filename().string();
  auto extension = extension_of(name);
  if (!extension || !text::is_valid_utf8(*extension)) return failure;
  if (!std::filesystem::is_regular_file(status)) return failure;
  // Only the file's extension is lowercased, so "SRT" matches "srt" but an uppercase entry in the
  // list never matches.
  std::string lowered = yarno::text::ascii_lower(*extension);
  if (std::find(extensions.begin(), extensions.end(), lowered) == extensions.end()) return failure;
  const std::string& whole = canonical.native();
  if (!text::is_valid_utf8(whole)) return failure;
  if (name.empty() || !text::is_valid_utf8(name) || text::has_control(name)) return failure;
  if (whole.size() > kMaxCanonicalPathBytes) return failure;
  return ValidatedFile{std::move(canonical), std::move(name)};
}

Result<std::string> read_local_subtitle(const std::filesystem::path& path) {
  // The file is opened by path again. O_CLOEXEC keeps the descriptor out of any program executed
  // while it is open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return AppError::SubtitleFileUnavailable;
  // One byte over the limit is enough to tell "too large" apart from "exactly at the limit".
  constexpr std::size_t kReadLimit = kMaxSubtitleFileBytes + 1;
  std::string bytes;
  struct stat info {};
  // fstat only sizes the reservation. A failure or a reported size of 0 skips it, and the reading
  // loop does not depend on it.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), kReadLimit));
  char buffer[64 * 1024];
  while (bytes.size() < kReadLimit) {
    std::size_t want = std::min(sizeof buffer, kReadLimit - bytes.size());
    ssize_t got = ::read(fd.get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return AppError::SubtitleFileUnavailable;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  // Size is checked before encoding, so a file that is both too large and invalid reports
  // SubtitleTooLarge.
  if (bytes.size() > kMaxSubtitleFileBytes) return AppError::SubtitleTooLarge;
  if (!text::is_valid_utf8(bytes)) return AppError::InvalidSubtitleFile;
  return bytes;
}

}  // namespace yarno::integrations::mpv
