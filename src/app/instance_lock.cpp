/*
 * Keeps one instance per data folder with a non-blocking whole-file write lock, and passes raise
 * requests between instances through the mere presence of a second file. acquire hands back a
 * handle that owns the locked descriptor until it is destroyed; the later instance creates the
 * raise file, and the running one consumes it by unlinking.
 */
#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace yarno::app {
namespace {

// An open-file-description lock: it conflicts with every other opening of the file, in this
// process too, and ends with its descriptor. The descriptor is close-on-exec, so the player
// processes never hold it.
struct flock whole_file_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A zero length from offset zero covers the whole file, however long it grows.
  lock.l_len = 0;
  return lock;
}

}  // namespace

std::variant<std::shared_ptr<InstanceLock>, InstanceLock::Refusal> InstanceLock::acquire(
    const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / std::string(kInstanceLockFile);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Refusal{};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Refusal{};
  }
  struct flock lock = whole_file_lock();
  // The constructor is private, so std::make_shared cannot reach it, and the handle is built with
  // new instead.
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return std::shared_ptr<InstanceLock>(new InstanceLock(fd));
  // errno is saved first because close may overwrite it.
  const int error = errno;
  ::close(fd);
  return Refusal{error == EACCES || error == EAGAIN};
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool request_raise(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / std::string(kRaiseRequestFile);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool take_raise_request(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / std::string(kRaiseRequestFile);
  return ::unlink(path.c_str()) == 0;
}

bool make_folder_private(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Keeps only the owner bits, so 0755 becomes 0700 and 0644 becomes 0600; a mode that is already
  // private skips the chmod.
  const mode_t wanted = info.st_mode & 0700;
  if ((info.st_mode & 07777) == wanted) return true;
  return ::chmod(folder.c_str(), wanted) == 0;
}

}  // namespace yarno::app
