#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace yarno::app {
namespace {

// An open-file-description lock: it conflicts with every other opening of the file, in this
// process too, and ends with its descriptor (never left behind by a killed process). The
// descriptor is close-on-exec, so the player processes never hold it.
struct flock whole_file_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

std::optional<std::filesystem::path> executable_of(const std::string& proc_entry) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(proc_entry, error);
  if (error) return std::nullopt;
  return target;
}

// The decimal process id the holder wrote, read within a small bound.
std::optional<pid_t> holder_id(int fd) {
  char buffer[24];
  ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  if (got <= 0 || got >= static_cast<ssize_t>(sizeof buffer)) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(buffer, buffer + got, pid);
  if (ec != std::errc() || end != buffer + got || pid <= 0) return std::nullopt;
  return pid;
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
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    // The holder's id, for a later instance that wants this one's window raised.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      // The lock holds all the same; only the raising of this window is lost.
    }
    return std::shared_ptr<InstanceLock>(new InstanceLock(fd));
  }
  const int error = errno;
  Refusal refusal;
  if (error == EACCES || error == EAGAIN) {
    refusal.already_running = true;
    refusal.holder = holder_id(fd);
  }
  ::close(fd);
  return refusal;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ask_instance_to_raise(pid_t holder) {
  if (holder <= 0 || holder == ::getpid()) return false;
  auto ours = executable_of("/proc/self/exe");
  auto theirs = executable_of("/proc/" + std::to_string(holder) + "/exe");
  if (!ours || !theirs || *ours != *theirs) return false;
  return ::kill(holder, SIGUSR1) == 0;
}

bool make_folder_private(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const mode_t wanted = info.st_mode & 0700;
  if ((info.st_mode & 07777) == wanted) return true;
  return ::chmod(folder.c_str(), wanted) == 0;
}

}  // namespace yarno::app
