/*
 * POSIX helpers behind atomic replacement and bounded reads. An owning descriptor wrapper closes
 * on scope exit, and `write_all` loops over partial writes. `write_file_replacing` creates an
 * exclusive temporary sibling, writes it, closes it and renames it over the target.
 * `read_regular_file` opens without following links, checks the file's type and size through the
 * open descriptor, and reads with one spare byte to notice growth.
 */
#include "integrations/mpv/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/uuid.hpp"

namespace yarno::integrations::mpv {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool close() {
    if (fd_ < 0) return true;
    int result = ::close(std::exchange(fd_, -1));
    // EINTR counts as closed. `fd_` is already −1, so the descriptor is never closed a second
    // time, by this call or by the destructor.
    return result == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write only advances the view; the loop continues until every byte is written or a
    // real error occurs.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temporary = target;
  // For example, "overlay.json" becomes "overlay.json.<uuid>.tmp" in the same folder, so the later
  // rename stays within one file system.
  temporary += "." + new_uid_v4() + std::string(kTemporarySuffix);
  // O_EXCL with O_NOFOLLOW fails if anything, a link included, already exists at that name.
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  bool written = write_all(fd.get(), bytes);
  // A failed close can mean the data never reached the file, so it blocks the rename just as a
  // failed write does.
  bool closed = fd.close();
  if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer; `fstat` then rejects it as not a
  // regular file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::nullopt;
  std::string text;
  // One spare byte: with `max_bytes` 10 the buffer holds 11, and a file that grew after `fstat`
  // fills all 11 and is refused.
  text.resize(max_bytes + 1);
  std::size_t filled = 0;
  while (filled < text.size()) {
    ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_bytes) return std::nullopt;
  text.resize(filled);
  return text;
}

}  // namespace yarno::integrations::mpv
