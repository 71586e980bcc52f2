/*
 * Runs the Codex CLI as a supervised child process and builds the settings, preflight and
 * AI-analysis operations on top of it. Every run goes through run_process_with_environment: it
 * checks the explanation slot, spawns the child into its own process group, registers it as the
 * one active child, feeds standard input, starts detached readers and polls waitpid until exit or
 * deadline. Two slots, the reserved explanation and the active child, are shared across threads,
 * and cancellation kills and unregisters the child. An analysis runs login and version probes,
 * then an isolated preflight, then the analysis in the same workspace.
 */
#include "integrations/codex_cli/service.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <thread>

#include "core/uuid.hpp"
#include "integrations/codex_cli/preflight.hpp"
#include "japanese/subtitle_text.hpp"

namespace yarno::integrations::codex_cli {

namespace {

// Per-stream byte limits, applied to stdout and stderr separately: the version and login probes,
// the app-server preflight, and one analysis answer.
constexpr std::size_t kProbeLimit = 4096;
constexpr std::size_t kPreflightLimit = 262144;
constexpr std::size_t kAnalysisLimit = 32768;
// The interval between waitpid polls, so a finished child is noticed roughly 20 ms late at most,
// plus any time spent waiting for the lock.
constexpr auto kPoll = std::chrono::milliseconds(20);

// Serials tell registered children apart even when the system reuses a pid.
std::atomic<std::uint64_t> process_serial{0};

RunFailure cancelled_run() { return {RunErrorKind::Interrupted, "Codex request cancelled"}; }

// Resetting to -1 makes repeated closes harmless, which close_pipes and close_all rely on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void close_pipes(ActiveChild& child) {
  close_fd(child.stdin_fd);
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
}

// The child's pid and the parent's pipe ends.
struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

RunResult<Spawned> spawn_child(const std::filesystem::path& executable, const ProcessRequest& request,
                               const std::map<std::string, std::string>& environment) {
  // Each pair is read end then write end; the parent keeps in[1], out[0] and err[0].
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* pair : {in, out, err}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  const bool piped_stdin = !std::holds_alternative<StdinNone>(request.stdin_input);
  // With no input, no stdin pipe is made and the child reads /dev/null, so it sees end of input at
  // once. O_CLOEXEC keeps the parent's ends out of every child, while dup2 onto 0, 1 and 2 gives
  // the child inheritable copies.
  if ((piped_stdin && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    RunFailure failure = failure_from_errno(errno);
    close_all();
    return fail(failure);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // On glibc 2.34 and later, every other inherited descriptor above 2 is closed in the child as
  // well.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // An isolated child starts in its workspace's work folder.
  if (request.isolation) posix_spawn_file_actions_addchdir_np(&actions, request.isolation->work.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a kill reaches everything it starts; SIGPIPE back to its
  // default, since the application ignores it.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask, so the child does not inherit signals blocked in the spawning thread.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // argv[0] is the executable path. `argv` and `envp` point into these strings, so the strings
  // must stay alive until posix_spawn returns.
  std::vector<std::string> argument_texts;
  argument_texts.push_back(executable.string());
  argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argument_texts) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_texts;
  // The map yields one entry per name, sorted by name.
  for (const auto& [name, value] : environment) environment_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment_texts) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent drops the child's ends either way; otherwise its readers would never see end of
  // file on stdout or stderr once the child exits.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (spawned != 0) {
    close_all();
    // posix_spawn returns its error number instead of setting errno.
    return fail(failure_from_errno(spawned));
  }
  return Spawned{pid, in[1], out[0], err[0]};
}

// A reader thread that may be left to finish on its own.
std::future<RunResult<std::string>> start_reader(int fd, std::size_t limit, AnswerPredicate answered, int stdin_fd) {
  std::promise<RunResult<std::string>> promise;
  auto future = promise.get_future();
  // The detached thread owns the promise, so the future may be abandoned; an exception thrown by
  // the read is stored in the promise.
  std::thread([promise = std::move(promise), fd, limit, answered = std::move(answered), stdin_fd]() mutable {
    try {
      promise.set_value(read_bounded_until(fd, limit, answered, stdin_fd));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }).detach();
  return future;
}

RunResult<std::string> reader_result(std::future<RunResult<std::string>>& reader, std::string_view name) {
  try {
    // get() blocks until the reader thread finishes; a stored exception becomes "<name> reader
    // failed" of kind Other.
    return reader.get();
  } catch (...) {
    return fail(RunFailure{RunErrorKind::Other, std::string(name) + " reader failed"});
  }
}

AppError classify_preflight(const RunFailure& failure) {
  switch (failure.kind) {
    case RunErrorKind::PermissionDenied:
    // InvalidData is preflight output over its limit, and PermissionDenied includes the
    // unsafe-configuration failure below.
    case RunErrorKind::InvalidData: return AppError::CodexPreflightFailed;
    case RunErrorKind::NotConnected: return AppError::CodexNotSignedIn;
    case RunErrorKind::InvalidInput: return AppError::CodexAuthFileUnsafe;
    case RunErrorKind::TimedOut: return AppError::AiTimedOut;
    case RunErrorKind::Interrupted: return AppError::AiCancelled;
    default: return AppError::CodexStartFailed;
  }
}

// PermissionDenied makes classify_preflight report CodexPreflightFailed.
RunFailure unsafe_configuration() { return {RunErrorKind::PermissionDenied, "unsafe Codex configuration"}; }

}  // namespace

// Shared through a shared_ptr. When both mutexes are needed, explanation_mutex is always taken
// before child_mutex.
struct OpenAiCliService::Slots {
  std::mutex explanation_mutex;
  std::optional<ExplanationState> explanation;  // guarded by explanation_mutex
  std::mutex child_mutex;
  // At most one child is registered for the whole service; a second run is refused after it
  // spawns.
  std::optional<ActiveChild> child;  // guarded by child_mutex
};

// fetch_add returns the previous value, so the first serial is 1.
std::uint64_t next_process_id() { return process_serial.fetch_add(1) + 1; }

AppError classify_analysis_io(const RunFailure& failure) {
  switch (failure.kind) {
    // Unlike in a preflight, output over its limit here means the analysis answer is unsafe.
    case RunErrorKind::InvalidData: return AppError::AiOutputUnsafe;
    case RunErrorKind::PermissionDenied: return AppError::CodexPreflightFailed;
    case RunErrorKind::NotConnected: return AppError::CodexNotSignedIn;
    case RunErrorKind::InvalidInput: return AppError::CodexAuthFileUnsafe;
    case RunErrorKind::TimedOut: return AppError::AiTimedOut;
    case RunErrorKind::Interrupted: return AppError::AiCancelled;
    default: return AppError::CodexStartFailed;
  }
}

OpenAiCliService::OpenAiCliService() : OpenAiCliService(ServiceOptions{}) {}

OpenAiCliService::OpenAiCliService(ServiceOptions options)
    : options_(std::move(options)), slots_(std::make_shared<Slots>()) {
  // Ignored for the whole process, so a child that stops reading its input cannot end the
  // application while a prompt is written.
  ignore_sigpipe();
}

// ---- request slot ----

Status OpenAiCliService::reserve_explanation(const std::string& request_id, const std::string& owner) {
  if (shutting_down()) return AppError::CodexUnavailable;
  // The request id must parse as a UUID, and only one explanation can be reserved at a time; a new
  // one starts uncancelled.
  if (!Uuid::parse(request_id)) return AppError::InvalidAiRequest;
  std::lock_guard lock(slots_->explanation_mutex);
  if (slots_->explanation) return AppError::AiOperationInProgress;
  slots_->explanation = ExplanationState{request_id, owner, false};
  return {};
}

void OpenAiCliService::finish_explanation(const std::string& request_id) {
  std::lock_guard lock(slots_->explanation_mutex);
  // Cleared only while it still holds this id, so a late finish never frees a newer reservation.
  if (slots_->explanation && slots_->explanation->request_id == request_id) slots_->explanation.reset();
}

Status OpenAiCliService::ensure_request_active(const std::string& request_id) {
  std::lock_guard lock(slots_->explanation_mutex);
  // A slot that is gone, replaced or cancelled all read as cancellation.
  if (!slots_->explanation || slots_->explanation->request_id != request_id || slots_->explanation->cancelled) {
    return AppError::AiCancelled;
  }
  return {};
}

bool OpenAiCliService::cancel_explanation_for_request_owner(const std::string& request_id, const std::string& owner) {
  {
    std::lock_guard lock(slots_->explanation_mutex);
    if (!slots_->explanation || slots_->explanation->request_id != request_id) return false;
    // "*" matches any owner; cancel_explanation passes it.
    if (owner != "*" && slots_->explanation->owner != owner) return false;
    // The flag is set even when no child runs yet, so the next ensure_request_active or
    // run_process_with_environment for this id refuses.
    slots_->explanation->cancelled = true;
  }
  // The slot lock is released first: the runner takes the two in the other order.
  std::optional<ActiveChild> taken;
  {
    std::lock_guard lock(slots_->child_mutex);
    // Only this request's child is killed; a settings probe, which has no request id, is left
    // running.
    if (slots_->child && slots_->child->request_id == request_id) {
      taken = std::move(slots_->child);
      // Clearing the slot first makes the runner's next poll see no child with its serial and
      // return cancelled, instead of waiting on a pid already reaped here.
      slots_->child.reset();
      terminate_child(taken->pid);
      close_pipes(*taken);
    }
  }
  return true;
}

bool OpenAiCliService::cancel_explanation(const std::string& request_id) {
  return cancel_explanation_for_request_owner(request_id, "*");
}

bool OpenAiCliService::cancel_explanation_for_owner(const std::string& owner) {
  std::string request_id;
  {
    std::lock_guard lock(slots_->explanation_mutex);
    if (!slots_->explanation || slots_->explanation->owner != owner) return false;
    // The id is copied and the lock released, since the call below takes the same mutex and checks
    // the owner again.
    request_id = slots_->explanation->request_id;
  }
  return cancel_explanation_for_request_owner(request_id, owner);
}

bool OpenAiCliService::cancel() {
  std::lock_guard lock(slots_->child_mutex);
  // Kills whichever child is active, whatever request it belongs to.
  if (!slots_->child) return false;
  ActiveChild child = std::move(*slots_->child);
  slots_->child.reset();
  terminate_child(child.pid);
  close_pipes(child);
  return true;
}

void OpenAiCliService::shut_down() {
  // The flag is set before the kill, so a run that spawns concurrently sees it during registration
  // and kills its own child.
  shutting_down_->store(true);
  cancel();
}

// ---- runner ----

RunResult<int> OpenAiCliService::take_child_stdin(std::uint64_t serial) {
  std::lock_guard lock(slots_->child_mutex);
  // The descriptor moves to the caller, so a later cancel no longer closes it; a different serial
  // means this run was cancelled or replaced.
  if (!slots_->child || slots_->child->serial != serial || slots_->child->stdin_fd < 0) return fail(cancelled_run());
  return std::exchange(slots_->child->stdin_fd, -1);
}

RunResult<std::pair<int, int>> OpenAiCliService::take_child_output(std::uint64_t serial) {
  std::lock_guard lock(slots_->child_mutex);
  if (!slots_->child || slots_->child->serial != serial) return fail(cancelled_run());
  if (slots_->child->stdout_fd < 0) return fail(RunFailure{RunErrorKind::Other, "missing stdout"});
  if (slots_->child->stderr_fd < 0) return fail(RunFailure{RunErrorKind::Other, "missing stderr"});
  // Both descriptors move out together, after which only the readers close them.
  return std::pair{std::exchange(slots_->child->stdout_fd, -1), std::exchange(slots_->child->stderr_fd, -1)};
}

void OpenAiCliService::clear_active(std::uint64_t serial) {
  std::lock_guard lock(slots_->child_mutex);
  // Closes and unregisters without killing; it does nothing once the run's child has been removed.
  if (slots_->child && slots_->child->serial == serial) {
    close_pipes(*slots_->child);
    slots_->child.reset();
  }
}

RunResult<ProcessOutput> OpenAiCliService::run_process_with_environment(const std::filesystem::path& executable,
                                                                        ProcessRequest request) {
  auto environment = child_environment(executable, request.isolation, options_.environment);
  std::uint64_t serial = 0;
  {
    // For requests with an id, the explanation lock is held through spawn and registration, so a
    // cancellation cannot fall between the check and the child becoming visible.
    std::unique_lock<std::mutex> slot_lock;
    if (request.request_id) {
      slot_lock = std::unique_lock(slots_->explanation_mutex);
      const auto& held = slots_->explanation;
      if (!held || held->request_id != *request.request_id || held->cancelled) {
        return fail(RunFailure{RunErrorKind::Interrupted, "AI explanation cancelled"});
      }
    }
    YARNO_TRY_ASSIGN(Spawned spawned, spawn_child(executable, request, environment));
    serial = next_process_id();
    std::lock_guard child_lock(slots_->child_mutex);
    // A concurrent run or a shutdown is noticed only after spawning, so the new child is killed
    // and reaped at once.
    if (shutting_down() || slots_->child) {
      bool shutting = shutting_down();
      ActiveChild refused{request.request_id, spawned.pid, spawned.stdin_fd, spawned.stdout_fd, spawned.stderr_fd, serial};
      terminate_child(refused.pid);
      close_pipes(refused);
      if (shutting) return fail(RunFailure{RunErrorKind::Interrupted, "Yarno is shutting down"});
      return fail(RunFailure{RunErrorKind::Other, "another Codex process is active"});
    }
    slots_->child = ActiveChild{request.request_id, spawned.pid, spawned.stdin_fd, spawned.stdout_fd,
                                spawned.stderr_fd, serial};
  }

  int kept_stdin = -1;
  AnswerPredicate answered;
  // Write-and-close hands over the whole prompt, then closes standard input so the child sees end
  // of input.
  if (auto* write = std::get_if<StdinWriteAndClose>(&request.stdin_input)) {
    auto fd = take_child_stdin(serial);
    RunStatus written = fd.ok() ? write_and_close(*fd, write->bytes) : RunStatus(fd.error());
    if (!written.ok()) {
      cancel();
      return fail(written.error());
    }
  } else if (auto* until = std::get_if<StdinWriteUntilAnswered>(&request.stdin_input)) {
    auto fd = take_child_stdin(serial);
    RunStatus written = fd.ok() ? write_all(*fd, until->bytes) : RunStatus(fd.error());
    if (!written.ok()) {
      // write_all leaves the descriptor open on failure, so it is closed here.
      if (fd.ok()) ::close(*fd);
      cancel();
      return fail(written.error());
    }
    kept_stdin = *fd;
    answered = until->answered;
  }
  auto pipes = take_child_output(serial);
  if (!pipes.ok()) {
    cancel();
    close_fd(kept_stdin);
    return fail(pipes.error());
  }
  auto stdout_reader = start_reader(pipes->first, request.output_limit, std::move(answered), kept_stdin);
  // stderr is read without a predicate or standard input, under the same limit as stdout.
  auto stderr_reader = start_reader(pipes->second, request.output_limit, {}, -1);

  // The deadline counts from after spawning and writing the input, on the steady clock.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  int status = 0;
  for (;;) {
    bool ended = false;
    {
      std::lock_guard lock(slots_->child_mutex);
      if (!slots_->child || slots_->child->serial != serial) return fail(cancelled_run());
      // WNOHANG keeps the lock short. Holding it stops a cancellation from reaping the child
      // between this check and the wait.
      pid_t waited = ::waitpid(slots_->child->pid, &status, WNOHANG);
      if (waited < 0) return fail(failure_from_errno(errno));
      if (waited == slots_->child->pid) {
        // Reaped: unregister at once so no cancellation signals a recycled pid.
        close_pipes(*slots_->child);
        slots_->child.reset();
        ended = true;
      }
    }
    if (ended) break;
    // cancel kills the whole process group, so both readers reach end of file; waiting for them
    // lets the detached threads finish before the timeout is reported.
    if (std::chrono::steady_clock::now() >= deadline) {
      cancel();
      clear_active(serial);
      stdout_reader.wait();
      stderr_reader.wait();
      return fail(RunFailure{RunErrorKind::TimedOut, "Codex request timed out"});
    }
    std::this_thread::sleep_for(kPoll);
  }
  clear_active(serial);
  ProcessOutput output;
  output.status = status;
  // Read only after the child is reaped; either stream failing fails the run, so output over the
  // limit becomes InvalidData.
  YARNO_TRY_ASSIGN(output.stdout_bytes, reader_result(stdout_reader, "stdout"));
  YARNO_TRY_ASSIGN(output.stderr_bytes, reader_result(stderr_reader, "stderr"));
  return output;
}

// ---- discovery and status ----

std::optional<std::filesystem::path> OpenAiCliService::find_executable() const {
  return find_codex_executable(options_.environment);
}

Result<bool> OpenAiCliService::is_codex_cli(const std::filesystem::path& executable,
                                            const std::optional<std::string>& request_id) {
  ProcessRequest request;
  request.arguments = {"--version"};
  request.request_id = request_id;
  request.timeout = options_.timeouts.probe;
  request.output_limit = kProbeLimit;
  auto run = run_process_with_environment(executable, std::move(request));
  if (!run.ok()) return classify_check_failure(run.error());
  // A CLI that exits non-zero for "--version" is reported as not Codex, not as an error.
  if (!run->exited_zero()) return false;
  return is_codex_version_output(run->stdout_bytes, run->stderr_bytes);
}

Result<OpenAiCliConnectionState> OpenAiCliService::status_for_executable(const std::filesystem::path& executable,
                                                                         const std::optional<std::string>& request_id) {
  ProcessRequest request;
  request.arguments = {"login", "status"};
  request.request_id = request_id;
  request.timeout = options_.timeouts.probe;
  request.output_limit = kProbeLimit;
  auto run = run_process_with_environment(executable, std::move(request));
  if (!run.ok()) return classify_check_failure(run.error());
  // The exit status is passed along with both streams, and output that parse_status cannot read
  // becomes CodexConnectionCheckFailed.
  auto state = parse_status(run->stdout_bytes, run->stderr_bytes, run->exited_zero());
  if (!state) return AppError::CodexConnectionCheckFailed;
  return *state;
}

namespace {

enum class SettingsOperation { Status, Connect, Test };

}  // namespace

static Result<OpenAiCliStatus> settings_operation(OpenAiCliService& service, std::mutex& operation_lock,
                                                  SettingsOperation operation, std::chrono::milliseconds sign_in) {
  if (service.shutting_down()) return AppError::CodexUnavailable;
  // try_to_lock on the lock that explain_word and translate_line also take, so an overlapping
  // operation is refused at once instead of waiting.
  std::unique_lock lock(operation_lock, std::try_to_lock);
  if (!lock.owns_lock()) return AppError::AiOperationInProgress;
  const OpenAiCliStatus missing{OpenAiCliConnectionState::Missing};
  auto executable = service.find_executable();
  // Status and Connect report a missing or foreign CLI as Missing, while Test reports it as
  // unavailable.
  if (!executable) return operation == SettingsOperation::Test ? Result<OpenAiCliStatus>(AppError::CodexUnavailable) : missing;
  YARNO_TRY_ASSIGN(bool is_codex, service.is_codex_cli(*executable, std::nullopt));
  if (!is_codex) return operation == SettingsOperation::Test ? Result<OpenAiCliStatus>(AppError::CodexUnavailable) : missing;
  YARNO_TRY_ASSIGN(auto state, service.status_for_executable(*executable, std::nullopt));
  switch (operation) {
    case SettingsOperation::Status: return OpenAiCliStatus{state};
    case SettingsOperation::Connect: {
      // Connect skips the login run when the CLI is already signed in.
      if (state == OpenAiCliConnectionState::Connected) return OpenAiCliStatus{state};
      ProcessRequest request;
      // The login run is not isolated and has no request id, so only cancel() or the sign-in
      // timeout can end it early.
      request.arguments = {"login"};
      request.timeout = sign_in;
      request.output_limit = kProbeLimit;
      auto run = service.run_process_with_environment(*executable, std::move(request));
      if (!run.ok() || !run->exited_zero()) return AppError::CodexSignInUnfinished;
      // A zero exit is not trusted alone; the status is checked again and must read Connected.
      YARNO_TRY_ASSIGN(auto after, service.status_for_executable(*executable, std::nullopt));
      if (after != OpenAiCliConnectionState::Connected) return AppError::CodexSignInUnfinished;
      return OpenAiCliStatus{after};
    }
    case SettingsOperation::Test:
      if (state != OpenAiCliConnectionState::Connected) return AppError::CodexNotSignedIn;
      // Test runs the isolated preflight only for a signed-in CLI, with no request id.
      YARNO_TRY(service.run_isolated_preflight(*executable, std::nullopt));
      return OpenAiCliStatus{OpenAiCliConnectionState::Connected};
  }
  // Reached only for a value outside the three operations.
  return missing;
}

Result<OpenAiCliStatus> OpenAiCliService::status() {
  return settings_operation(*this, *operation_lock_, SettingsOperation::Status, options_.timeouts.sign_in);
}
Result<OpenAiCliStatus> OpenAiCliService::connect() {
  return settings_operation(*this, *operation_lock_, SettingsOperation::Connect, options_.timeouts.sign_in);
}
Result<OpenAiCliStatus> OpenAiCliService::test_connection() {
  return settings_operation(*this, *operation_lock_, SettingsOperation::Test, options_.timeouts.sign_in);
}

// ---- preflight and analysis ----

RunStatus OpenAiCliService::run_isolated_preflight_with_workspace(const std::filesystem::path& executable,
                                                                  const std::optional<std::string>& request_id,
                                                                  const Isolation& isolation) {
  ProcessRequest request;
  // The fixed overrides come first, then the app-server subcommand and its flags.
  request.arguments = fixed_config_arguments(options_.backend_base_url);
  for (std::string_view argument : {"app-server", "--strict-config", "--stdio"}) request.arguments.emplace_back(argument);
  // Standard input stays open after the request lines until preflight_is_answered accepts stdout,
  // and closing it lets the server exit.
  request.stdin_input = StdinWriteUntilAnswered{std::string(preflight_request_lines()), preflight_is_answered};
  request.request_id = request_id;
  request.timeout = options_.timeouts.preflight;
  request.output_limit = kPreflightLimit;
  request.isolation = isolation;
  YARNO_TRY_ASSIGN(ProcessOutput output, run_process_with_environment(executable, std::move(request)));
  // Any non-zero or signal exit counts as an unsafe configuration.
  if (!output.exited_zero()) return fail(unsafe_configuration());
  auto responses = preflight_responses(output.stdout_bytes);
  // Unparseable output, no responses at all and a failed validation all become the same
  // PermissionDenied failure.
  if (!responses || responses->empty() || !validate_preflight(*responses, options_.backend_base_url)) {
    return fail(unsafe_configuration());
  }
  return {};
}

Status OpenAiCliService::run_isolated_preflight(const std::filesystem::path& executable,
                                                const std::optional<std::string>& request_id) {
  // Workspace failures go through the same classification as the run.
  auto workspace = isolated_workspace(options_.environment, options_.temp_root);
  if (!workspace.ok()) return classify_preflight(workspace.error());
  auto checked = run_isolated_preflight_with_workspace(executable, request_id, workspace->isolation());
  if (!checked.ok()) return classify_preflight(checked.error());
  return {};
}

RunResult<ProcessOutput> OpenAiCliService::run_isolated_analysis(const std::filesystem::path& executable,
                                                                 const std::string& prompt,
                                                                 const std::string& request_id,
                                                                 const std::string& field) {
  // One workspace serves both runs, so the analysis uses the same isolated home that the preflight
  // has just validated.
  YARNO_TRY_ASSIGN(IsolatedWorkspace workspace, isolated_workspace(options_.environment, options_.temp_root));
  auto preflight = run_isolated_preflight_with_workspace(executable, request_id, workspace.isolation());
  if (!preflight.ok()) {
    // Preflight output over its limit becomes PermissionDenied here, so classify_analysis_io
    // reports CodexPreflightFailed and not AiOutputUnsafe.
    if (preflight.error().kind == RunErrorKind::InvalidData) {
      return fail(RunFailure{RunErrorKind::PermissionDenied, "unsafe Codex preflight output"});
    }
    return fail(preflight.error());
  }
  // For the field "explanation" the schema file is work/explanation.schema.json.
  std::filesystem::path schema = workspace.work() / (field + ".schema.json");
  {
    std::ofstream file(schema, std::ios::binary | std::ios::trunc);
    file << output_schema(field);
    // Checked after writing; the file closes when it leaves this block.
    if (!file.good()) return fail(RunFailure{RunErrorKind::Other, "could not write the output schema"});
  }
  ProcessRequest request;
  request.arguments = analysis_arguments(fixed_config_arguments(options_.backend_base_url), workspace.work(), schema);
  request.stdin_input = StdinWriteAndClose{prompt};
  request.request_id = request_id;
  request.timeout = options_.timeouts.analysis;
  request.output_limit = kAnalysisLimit;
  request.isolation = workspace.isolation();
  return run_process_with_environment(executable, std::move(request));
}

Result<std::filesystem::path> OpenAiCliService::checked_executable(const std::string& request_id) {
  auto executable = find_executable();
  if (!executable) return AppError::CodexUnavailable;
  // Login status is probed first, then the version, with the slot re-checked after each probe, so
  // a cancellation stops the chain before the next child runs.
  YARNO_TRY_ASSIGN(auto state, status_for_executable(*executable, request_id));
  if (state != OpenAiCliConnectionState::Connected) return AppError::CodexNotSignedIn;
  YARNO_TRY(ensure_request_active(request_id));
  YARNO_TRY_ASSIGN(bool is_codex, is_codex_cli(*executable, request_id));
  if (!is_codex) return AppError::CodexUnavailable;
  YARNO_TRY(ensure_request_active(request_id));
  return *executable;
}

namespace {

Result<std::string> analysis_answer(const RunResult<ProcessOutput>& run, std::string_view field) {
  if (!run.ok()) return classify_analysis_io(run.error());
  // A run that fails to start or be read, a non-zero exit and an answer without the field each
  // give a different error.
  if (!run->exited_zero()) return AppError::AiProviderFailed;
  auto answer = parse_structured_string_field(run->stdout_bytes, field);
  if (!answer) return AppError::AiOutputUnsafe;
  return *answer;
}

}  // namespace

Result<AiWordExplanation> OpenAiCliService::explain_word(const std::string& request_id, const std::string& word,
                                                         std::uint32_t occurrences, ExplanationLanguage language) {
  if (shutting_down()) return AppError::CodexUnavailable;
  // Held for the whole call, every child run included, so settings operations and other analyses
  // are refused meanwhile.
  std::unique_lock lock(*operation_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return AppError::AiOperationInProgress;
  YARNO_TRY(ensure_request_active(request_id));
  // Checked before any child runs; the prompt is built again once the CLI has been checked.
  YARNO_TRY(word_explanation_prompt(word, occurrences, language));
  YARNO_TRY_ASSIGN(auto executable, checked_executable(request_id));
  YARNO_TRY_ASSIGN(std::string prompt, word_explanation_prompt(word, occurrences, language));
  auto run = run_isolated_analysis(executable, prompt, request_id, "explanation");
  YARNO_TRY_ASSIGN(std::string answer, analysis_answer(run, "explanation"));
  return AiWordExplanation{word, std::move(answer)};
}

Result<LineTranslation> OpenAiCliService::translate_line(const std::string& request_id, const std::string& line) {
  if (shutting_down()) return AppError::CodexUnavailable;
  std::unique_lock lock(*operation_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return AppError::AiOperationInProgress;
  YARNO_TRY(ensure_request_active(request_id));
  // The line must parse as subtitle text; the prompt uses its normalized form, while the result
  // keeps the line as given.
  auto parsed = japanese::SubtitleText::parse(line);
  if (!parsed.ok()) return AppError::InvalidAiRequest;
  YARNO_TRY_ASSIGN(auto executable, checked_executable(request_id));
  YARNO_TRY_ASSIGN(std::string prompt, line_translation_prompt(parsed->normalized));
  auto run = run_isolated_analysis(executable, prompt, request_id, "translation");
  YARNO_TRY_ASSIGN(std::string answer, analysis_answer(run, "translation"));
  return LineTranslation{line, std::move(answer)};
}

}  // namespace yarno::integrations::codex_cli
