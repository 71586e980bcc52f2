#pragma once
// The parts of a Codex CLI run that hold no shared state: the run failure with its kind, the
// parameters and result of one run, the child's rebuilt environment and the bounded reader of
// one output stream. The service (service.hpp) owns the child and supervises it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::codex_cli {

// The operating-system error categories that callers map to application errors.
enum class RunErrorKind { NotFound, PermissionDenied, NotConnected, InvalidInput, InvalidData, TimedOut, Interrupted, Other };

struct RunFailure {
  RunErrorKind kind = RunErrorKind::Other;
  std::string message;
  friend bool operator==(const RunFailure&, const RunFailure&) = default;
};

// The kind of an errno value, with the system's own message.
RunFailure failure_from_errno(int error_number);

template <class T>
using RunResult = Result<T, RunFailure>;
using RunStatus = Result<void, RunFailure>;

// Whether the standard output read so far holds everything the run waits for.
using AnswerPredicate = std::function<bool(std::string_view output)>;

struct StdinNone {};
struct StdinWriteAndClose {
  std::string bytes;
};
struct StdinWriteUntilAnswered {
  std::string bytes;
  AnswerPredicate answered;
};
using StdinInput = std::variant<StdinNone, StdinWriteAndClose, StdinWriteUntilAnswered>;

struct Isolation {
  std::filesystem::path codex_home;
  std::filesystem::path work;
};

struct ProcessRequest {
  std::vector<std::string> arguments;
  StdinInput stdin_input = StdinNone{};
  std::optional<std::string> request_id;
  std::chrono::milliseconds timeout{5000};
  std::size_t output_limit = 4096;
  std::optional<Isolation> isolation;
};

struct ProcessOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int status = 0;  // raw wait status
  bool exited_zero() const;
};

// Reads one variable of the application's environment; the process environment in the app,
// a table in tests.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentReader process_environment();

// At most this many absolute entries of the application's PATH reach a child.
inline constexpr std::size_t kChildPathEntries = 63;

// The child's PATH: the executable's folder (when absolute), then the first 63 absolute
// entries of `app_path`; empty when an entry holds a colon and cannot be joined.
std::string child_search_path(const std::filesystem::path& executable, std::optional<std::string_view> app_path);

// The complete environment of a child: nothing inherited beyond the allow-list.
std::map<std::string, std::string> child_environment(const std::filesystem::path& executable,
                                                     const std::optional<Isolation>& isolation,
                                                     const EnvironmentReader& environment);

// Reads `fd` in chunks of at most 1,024 bytes until end of file; more than `limit` bytes is
// "Codex output exceeded limit" (exactly the limit is accepted). With a predicate and an
// open `stdin_fd`, the predicate sees the whole buffer after each chunk holding a line feed
// and standard input is closed once it accepts. Closes `fd` and any held `stdin_fd`.
RunResult<std::string> read_bounded_until(int fd, std::size_t limit, const AnswerPredicate& answered, int stdin_fd);

// Writes every byte and closes `fd` whatever happens; a vanished reader is a failure.
RunStatus write_and_close(int fd, std::string_view bytes);
// Writes every byte, keeping `fd` open.
RunStatus write_all(int fd, std::string_view bytes);

// SIGKILL to the child's process group and to the child, then reaps it; errors ignored.
void terminate_child(pid_t pid);

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Makes a write to a pipe without a reader an error result for the whole process.
void ignore_sigpipe();

}  // namespace yarno::integrations::codex_cli
