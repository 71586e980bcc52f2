#pragma once
// The Codex CLI service: every run of the user's `codex` goes through it. It holds four
// shared handles — the operation lock (one CLI operation at a time), the registered child,
// the shutting-down flag and the AI request slot — each tried, never waited for. Lock order:
// the request slot before the child slot; only the runner holds both (across the spawn), so a
// cancellation comes either before the spawn or after the registration, never in between.
// Every operation blocks: call it from the blocking pool.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "integrations/codex_cli/analysis.hpp"
#include "integrations/codex_cli/discovery.hpp"
#include "integrations/codex_cli/preflight.hpp"
#include "integrations/codex_cli/process.hpp"
#include "integrations/codex_cli/workspace.hpp"

namespace yarno::integrations::codex_cli {

struct ExplanationState {
  std::string request_id;
  std::string owner;  // the label of the window that reserved it
  bool cancelled = false;
};

struct ActiveChild {
  std::optional<std::string> request_id;
  pid_t pid = -1;
  // Pipe ends still held by the record (-1 once taken by the runner).
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  std::uint64_t serial = 0;
};

// The time limits of the runs; tests shorten them.
struct RunTimeouts {
  std::chrono::milliseconds probe{5000};        // --version and login status
  std::chrono::milliseconds sign_in{300000};    // login
  std::chrono::milliseconds preflight{10000};   // app-server
  std::chrono::milliseconds analysis{45000};    // exec
};

struct ServiceOptions {
  EnvironmentReader environment = process_environment();
  std::filesystem::path temp_root = std::filesystem::temp_directory_path();
  RunTimeouts timeouts;
  // The provider backend base URL, ending in "/backend-api/".
  std::string backend_base_url = kDefaultBackendBaseUrl;
};

class OpenAiCliService {
 public:
  OpenAiCliService();
  explicit OpenAiCliService(ServiceOptions options);

  // Request slot.
  Status reserve_explanation(const std::string& request_id, const std::string& owner);
  void finish_explanation(const std::string& request_id);
  Status ensure_request_active(const std::string& request_id);
  bool cancel_explanation(const std::string& request_id);
  bool cancel_explanation_for_request_owner(const std::string& request_id, const std::string& owner);
  // Called when a companion window is destroyed.
  bool cancel_explanation_for_owner(const std::string& owner);
  // Kills the registered child, whatever it serves; whether there was one.
  bool cancel();
  // At exit: refuses everything from now on and kills the registered child.
  void shut_down();
  bool shutting_down() const { return shutting_down_->load(); }

  // The three settings operations (status, sign-in, connection test).
  Result<OpenAiCliStatus> status();
  Result<OpenAiCliStatus> connect();
  Result<OpenAiCliStatus> test_connection();

  Result<AiWordExplanation> explain_word(const std::string& request_id, const std::string& word,
                                         std::uint32_t occurrences, ExplanationLanguage language);
  Result<LineTranslation> translate_line(const std::string& request_id, const std::string& line);

  // The parts, public for tests and the benchmark.
  RunResult<ProcessOutput> run_process_with_environment(const std::filesystem::path& executable,
                                                        ProcessRequest request);
  Result<bool> is_codex_cli(const std::filesystem::path& executable, const std::optional<std::string>& request_id);
  Result<OpenAiCliConnectionState> status_for_executable(const std::filesystem::path& executable,
                                                         const std::optional<std::string>& request_id);
  Status run_isolated_preflight(const std::filesystem::path& executable, const std::optional<std::string>& request_id);
  RunStatus run_isolated_preflight_with_workspace(const std::filesystem::path& executable,
                                                  const std::optional<std::string>& request_id,
                                                  const Isolation& isolation);
  RunResult<ProcessOutput> run_isolated_analysis(const std::filesystem::path& executable, const std::string& prompt,
                                                 const std::string& request_id, const std::string& field);
  std::optional<std::filesystem::path> find_executable() const;
  const ServiceOptions& options() const { return options_; }

 private:
  struct Slots;
  template <class T>
  Result<T> run_analysis_request(const std::string& request_id, const std::string& prompt_or_word,
                                 const std::string& field);
  RunResult<std::pair<int, int>> take_child_output(std::uint64_t serial);
  RunResult<int> take_child_stdin(std::uint64_t serial);
  void clear_active(std::uint64_t serial);
  Result<std::filesystem::path> checked_executable(const std::string& request_id);

  ServiceOptions options_;
  std::shared_ptr<std::mutex> operation_lock_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::atomic<bool>> shutting_down_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Slots> slots_;
};

// The process-wide serial of spawned children, from 1.
std::uint64_t next_process_id();

// How a failed analysis run reads for the learner.
AppError classify_analysis_io(const RunFailure& failure);

}  // namespace yarno::integrations::codex_cli
