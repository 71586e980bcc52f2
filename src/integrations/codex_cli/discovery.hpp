#pragma once
// Finding the user's `codex` and reading what it says about itself: the candidate paths, the
// version line that marks the Codex CLI and the sign-in status lines. Pure apart from
// `find_executable`, which reads file status.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "integrations/codex_cli/process.hpp"

namespace yarno::integrations::codex_cli {

enum class OpenAiCliConnectionState { Connected, NotAuthenticated, Missing };

struct OpenAiCliStatus {
  OpenAiCliConnectionState state = OpenAiCliConnectionState::Missing;
  friend bool operator==(const OpenAiCliStatus&, const OpenAiCliStatus&) = default;
};

std::string_view to_text(OpenAiCliConnectionState state);
// {"state": "connected" | "notAuthenticated" | "missing"}
Json to_json(const OpenAiCliStatus& status);

// "codex" in every absolute PATH entry, then /opt/homebrew/bin, /usr/local/bin and
// HOME/.local/bin (HOME absolute).
std::vector<std::filesystem::path> codex_candidates(std::optional<std::string_view> path,
                                                    std::optional<std::string_view> home);
// The first candidate, duplicates skipped, that is (following links) a regular file with an
// execute bit.
std::optional<std::filesystem::path> find_executable(const std::vector<std::filesystem::path>& candidates);
std::optional<std::filesystem::path> find_codex_executable(const EnvironmentReader& environment);

// Whether a "--version" run's output names the Codex CLI ("codex-cli <version>" on a line of
// either stream).
bool is_codex_version_output(std::string_view stdout_bytes, std::string_view stderr_bytes);

// The sign-in state the "login status" lines give, or nothing when no line decides.
std::optional<OpenAiCliConnectionState> parse_status(std::string_view stdout_bytes, std::string_view stderr_bytes,
                                                     bool exited_zero);

// A failed probe (version or sign-in status) as the learner reads it.
AppError classify_check_failure(const RunFailure& failure);

}  // namespace yarno::integrations::codex_cli
