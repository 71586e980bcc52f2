/*
 * Implements the stateless pieces of a CLI run: mapping errno values to failure kinds, building a
 * child's PATH and allow-listed environment, writing to and reading from its pipes, killing and
 * reaping it, and replacing invalid UTF-8. The service builds the environment with
 * child_environment before spawning. It then hands the stdout pipe, and any standard input it
 * keeps open, to read_bounded_until, which closes that input once the answer predicate accepts the
 * buffered output. terminate_child ends a run early.
 */
#include "integrations/codex_cli/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/text.hpp"

namespace yarno::integrations::codex_cli {

// Any errno not listed becomes Other, and EACCES and EPERM both count as PermissionDenied; the
// message is the system's own text for the number.
RunFailure failure_from_errno(int error_number) {
  RunErrorKind kind = RunErrorKind::Other;
  switch (error_number) {
    case ENOENT: kind = RunErrorKind::NotFound; break;
    case EACCES:
    case EPERM: kind = RunErrorKind::PermissionDenied; break;
    case ENOTCONN: kind = RunErrorKind::NotConnected; break;
    case EINVAL: kind = RunErrorKind::InvalidInput; break;
    case ETIMEDOUT: kind = RunErrorKind::TimedOut; break;
    case EINTR: kind = RunErrorKind::Interrupted; break;
    default: break;
  }
  return RunFailure{kind, std::strerror(error_number)};
}

// `status` is a raw waitpid status, so a child killed by a signal is not WIFEXITED and never
// counts as a zero exit.
bool ProcessOutput::exited_zero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

EnvironmentReader process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::string child_search_path(const std::filesystem::path& executable, std::optional<std::string_view> app_path) {
  std::vector<std::string> entries;
  std::filesystem::path folder = executable.parent_path();
  // A relative parent, such as the empty folder of a bare "codex", is dropped rather than resolved
  // against the current directory.
  if (folder.is_absolute()) entries.push_back(folder.string());
  if (app_path) {
    std::size_t taken = 0;
    std::string_view rest = *app_path;
    // Only kept entries use up one of the kChildPathEntries slots; empty or relative entries are
    // skipped for free. For example, ":bin:/usr/bin" yields just "/usr/bin".
    while (taken < kChildPathEntries) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') {
        entries.emplace_back(entry);
        ++taken;
      }
      // With no colon left, the entry just handled was the last; otherwise the scan resumes after
      // the colon.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string joined;
  for (const std::string& entry : entries) {
    // Only the executable's own folder can hold a colon here (PATH entries were split at them).
    if (entry.find(':') != std::string::npos) return {};
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

std::map<std::string, std::string> child_environment(const std::filesystem::path& executable,
                                                     const std::optional<Isolation>& isolation,
                                                     const EnvironmentReader& environment) {
  std::map<std::string, std::string> out;
  out["NO_COLOR"] = "1";
  out["PATH"] = child_search_path(executable, environment("PATH"));
  // Under isolation, home, Codex home and all three temporary-directory variables point into the
  // run's own workspace, and nothing else is taken from the application's environment.
  if (isolation) {
    out["CODEX_HOME"] = isolation->codex_home.string();
    out["HOME"] = isolation->codex_home.string();
    out["TMPDIR"] = isolation->work.string();
    out["TMP"] = isolation->work.string();
    out["TEMP"] = isolation->work.string();
    return out;
  }
  for (std::string_view name : {"HOME", "CODEX_HOME"}) {
    auto value = environment(name);
    // An inherited HOME or CODEX_HOME is passed on only when non-empty and absolute.
    if (value && !value->empty() && value->front() == '/') out[std::string(name)] = *value;
  }
  for (std::string_view name :
       {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS"}) {
    // Display and session-bus variables are copied verbatim whenever they are set, even when
    // empty.
    if (auto value = environment(name)) out[std::string(name)] = *value;
  }
  return out;
}

RunStatus write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write is retried; a short write drops the bytes already taken and loops for
      // the rest.
      if (errno == EINTR) continue;
      return fail(failure_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

RunStatus write_and_close(int fd, std::string_view bytes) {
  RunStatus written = write_all(fd, bytes);
  ::close(fd);
  return written;
}

RunResult<std::string> read_bounded_until(int fd, std::size_t limit, const AnswerPredicate& answered, int stdin_fd) {
  // The guard holds references, so setting `stdin_fd` to -1 after an early close keeps the
  // destructor from closing it a second time.
  struct Closer {
    int& fd;
    int& stdin_fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
      if (stdin_fd >= 0) ::close(stdin_fd);
    }
  } closer{fd, stdin_fd};
  std::string buffer;
  char chunk[1024];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(failure_from_errno(errno));
    }
    if (got == 0) return buffer;
    std::size_t size = static_cast<std::size_t>(got);
    // The check comes before appending, so a chunk that would pass the limit fails the whole read;
    // with limit 4096, 4000 bytes held and a 200-byte chunk, nothing is returned.
    if (buffer.size() + size > limit) return fail(RunFailure{RunErrorKind::InvalidData, "Codex output exceeded limit"});
    buffer.append(chunk, size);
    // The predicate is only consulted after a chunk holding a line feed, since only then can a new
    // complete line have arrived; closing standard input lets the child see end of input.
    if (answered && stdin_fd >= 0 && std::memchr(chunk, '\n', size) != nullptr && answered(buffer)) {
      ::close(stdin_fd);
      stdin_fd = -1;
    }
  }
}

void terminate_child(pid_t pid) {
  // The negative pid targets the process group that each spawned child leads, so the child's
  // descendants are killed too.
  if (pid > 0) ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  // Retried only on EINTR, so the child is reaped and not left as a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the expected length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4; continuation bytes and 0xF8 and above give 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    // A sequence cut off by the end or rejected by text::is_valid_utf8 costs one replacement and
    // the scan moves on by one byte; E3 81 41 becomes U+FFFD, U+FFFD, "A".
    if (length != 0 && i + length <= bytes.size() && text::is_valid_utf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// With SIGPIPE ignored, a write to a pipe whose child has gone fails with EPIPE, which
// failure_from_errno maps to Other, instead of ending the application.
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace yarno::integrations::codex_cli
