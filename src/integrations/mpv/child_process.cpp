/*
 * Starts a program with fork and execve, with all three standard streams on /dev/null, and tracks
 * the child by its pid until it is reaped. spawn copies the arguments into a null-terminated argv,
 * then uses a close-on-exec pipe to learn the outcome: a successful exec closes the child's write
 * end, so the parent reads end-of-file, while a failure writes errno first and spawn then kills,
 * reaps and returns nothing. poll, wait_for and kill_and_reap share the pid, the reaped flag and
 * the stored wait status, which succeeded reads. A move sets the source pid to -1, so exactly one
 * handle can kill or reap a given child.
 */
#include "integrations/mpv/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

// execve is given the parent's own environment.
extern char** environ;

namespace yarno::integrations::mpv {
namespace {

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void exec_child(const char* program, char* const* argv, bool die_with_parent, pid_t parent,
                             int report_fd) {
  // PR_SET_PDEATHSIG cannot fire for a parent that is already gone, so the child compares getppid
  // with the pid read before fork and exits at once if the parent died first.
  if (die_with_parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
  }
  // The signal mask and SIGPIPE handling survive both fork and exec, so they are reset and the
  // program starts with defaults whatever the application set.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // If /dev/null cannot be opened, the errno sent through the pipe makes spawn report a failed
  // start.
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    int error = errno;
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
  }
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(null_fd, 2);
  // When descriptors 0 to 2 were closed beforehand, open can return one of them, and closing it
  // would undo its dup2.
  if (null_fd > 2) ::close(null_fd);
  // Descriptors the application opened without close-on-exec must not reach the child.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(program, argv, environ);
  // Reached only when execve fails. spawn never reads the 127 exit code, because any bytes on the
  // pipe already count as failure.
  int error = errno;
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::optional<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                bool die_with_parent) {
  // argv points into program_text and into the copies, so both must outlive the fork; the copies
  // exist because the arguments arrive as const.
  std::string program_text = program.string();
  std::vector<char*> argv;
  // One slot for the program name, one per argument and one for the terminating null pointer.
  argv.reserve(args.size() + 2);
  argv.push_back(program_text.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int report[2];
  // The parent closes its own write end after the fork, so a read of 0 bytes can only mean that
  // the child's exec closed the last write end.
  if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  // Read before the fork so that the child can compare it with getppid.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return std::nullopt;
  }
  // exec_child never returns, so the child never runs the parent's code below.
  if (pid == 0) exec_child(program_text.c_str(), argv.data(), die_with_parent, parent, report[1]);

  ::close(report[1]);
  int child_error = 0;
  ssize_t got;
  // Blocks until the child either execs or reports an errno; EINTR is retried. Any result other
  // than 0, a read error included, counts as failure.
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // The child is wrapped before the check so that a failed start is reaped rather than left as a
  // zombie.
  ChildProcess child(pid);
  if (got != 0) {
    child.kill_and_reap();
    return std::nullopt;
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child this handle still owns is killed and reaped before it is replaced, as the destructor
    // would do.
    if (pid_ > 0 && !reaped_) kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) kill_and_reap();
}

// A moved-from handle gives Failed. Once the child is reaped, the stored status stands and waitpid
// is not called again for that pid.
ChildProcess::Poll ChildProcess::poll() {
  if (pid_ <= 0) return Poll::Failed;
  if (reaped_) return Poll::Exited;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return Poll::Running;
  if (got < 0) return Poll::Failed;
  reaped_ = true;
  status_ = status;
  return Poll::Exited;
}

// The deadline is tested only after a poll, so a zero limit still polls once. With the default 15
// s limit and a 25 ms interval, that is about 600 polls.
bool ChildProcess::wait_for(std::chrono::milliseconds limit, std::chrono::milliseconds interval) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    Poll state = poll();
    if (state == Poll::Exited) return true;
    if (state == Poll::Failed || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// A child ended by a signal, kill_and_reap's SIGKILL included, fails WIFEXITED.
bool ChildProcess::succeeded() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

void ChildProcess::kill_and_reap() {
  // reaped_ is set even if waitpid fails, so no later call tries again.
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  reaped_ = true;
  status_ = status;
}

}  // namespace yarno::integrations::mpv
