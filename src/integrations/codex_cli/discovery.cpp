/*
 * Locates a codex executable from PATH, HOME and two fixed install folders, and interprets the
 * text its version and login-status probes print. Each probe's stdout and stderr are split into
 * trimmed lines, stdout first, so the first deciding line in that order wins. Failures of the
 * probe process are mapped to the errors the learner sees.
 */
#include "integrations/codex_cli/discovery.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/text.hpp"

namespace yarno::integrations::codex_cli {

namespace {

// Lines of the output decoded as UTF-8 (invalid sequences replaced), trimmed.
void append_lines(std::string_view bytes, std::vector<std::string>& lines) {
  // Splitting after lossy decoding means any bytes yield lines. An empty input still yields one
  // empty line, which never matches the version prefix or a status line.
  std::string decoded = lossy_utf8(bytes);
  std::string_view rest = decoded;
  for (;;) {
    std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    // A trailing carriage return is dropped so CRLF output compares equal to LF output.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(text::trimmed(line));
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
}

}  // namespace

std::string_view to_text(OpenAiCliConnectionState state) {
  switch (state) {
    case OpenAiCliConnectionState::Connected: return "connected";
    case OpenAiCliConnectionState::NotAuthenticated: return "notAuthenticated";
    case OpenAiCliConnectionState::Missing: break;
  }
  // Reached for Missing and for any value outside the enum.
  return "missing";
}

Json to_json(const OpenAiCliStatus& status) {
  Json out = Json::object();
  out["state"] = std::string(to_text(status.state));
  return out;
}

std::vector<std::filesystem::path> codex_candidates(std::optional<std::string_view> path,
                                                    std::optional<std::string_view> home) {
  std::vector<std::filesystem::path> out;
  if (path) {
    std::string_view rest = *path;
    for (;;) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // Empty and relative entries are skipped, e.g. PATH "/usr/bin::bin" yields only
      // /usr/bin/codex.
      if (!entry.empty() && entry.front() == '/') out.push_back(std::filesystem::path(entry) / "codex");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  out.emplace_back("/opt/homebrew/bin/codex");
  out.emplace_back("/usr/local/bin/codex");
  if (home && !home->empty() && home->front() == '/') out.push_back(std::filesystem::path(*home) / ".local/bin/codex");
  return out;
}

std::optional<std::filesystem::path> find_executable(const std::vector<std::filesystem::path>& candidates) {
  std::vector<std::filesystem::path> seen;
  for (const auto& candidate : candidates) {
    // Duplicates are compared as paths, so a folder that is both on PATH and in the fixed list is
    // checked once.
    if (std::find(seen.begin(), seen.end(), candidate) != seen.end()) continue;
    seen.push_back(candidate);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) continue;
    // stat follows symbolic links, and any one of the owner, group or other execute bits is
    // enough.
    if (S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_codex_executable(const EnvironmentReader& environment) {
  auto path = environment("PATH");
  auto home = environment("HOME");
  return find_executable(codex_candidates(path ? std::optional<std::string_view>(*path) : std::nullopt,
                                          home ? std::optional<std::string_view>(*home) : std::nullopt));
}

bool is_codex_version_output(std::string_view stdout_bytes, std::string_view stderr_bytes) {
  std::vector<std::string> lines;
  append_lines(stdout_bytes, lines);
  append_lines(stderr_bytes, lines);
  constexpr std::string_view kPrefix = "codex-cli ";
  // "codex-cli 0.1" matches. A line "codex-cli " trims to nine characters and fails the length
  // test, so a bare prefix never counts.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    // A trimmed line that starts with the prefix has something other than white space after it.
    return line.size() > kPrefix.size() && std::string_view(line).starts_with(kPrefix);
  });
}

std::optional<OpenAiCliConnectionState> parse_status(std::string_view stdout_bytes, std::string_view stderr_bytes,
                                                     bool exited_zero) {
  std::vector<std::string> lines;
  append_lines(stdout_bytes, lines);
  append_lines(stderr_bytes, lines);
  for (const std::string& line : lines) {
    // Either of these lines decides NotAuthenticated whatever the exit status, so a sign-in with
    // an API key is reported as not authenticated.
    if (line == "Not logged in" || line == "Logged in using an API key") {
      return OpenAiCliConnectionState::NotAuthenticated;
    }
    // The signed-in line counts only with a zero exit. Otherwise it is passed over, and later
    // lines may still decide.
    if (line == "Logged in using ChatGPT" && exited_zero) return OpenAiCliConnectionState::Connected;
  }
  return std::nullopt;
}

AppError classify_check_failure(const RunFailure& failure) {
  switch (failure.kind) {
    case RunErrorKind::NotFound:
    case RunErrorKind::PermissionDenied: return AppError::CodexStartFailed;
    case RunErrorKind::TimedOut: return AppError::AiTimedOut;
    case RunErrorKind::Interrupted: return AppError::AiCancelled;
    // Every other failure kind is reported as a failed connection check.
    default: return AppError::CodexConnectionCheckFailed;
  }
}

}  // namespace yarno::integrations::codex_cli
