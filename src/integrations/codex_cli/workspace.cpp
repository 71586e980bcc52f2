/*
 * Builds the private throw-away folder for one isolated CLI run and removes it again.
 * `isolated_workspace` creates the temporary root, then the two sub-folders, finds the credential
 * folder from the environment, checks the credential file, links it in and writes an empty
 * configuration. The workspace object exists from the second step on, so any later failure returns
 * through its destructor and the whole tree is deleted. A move empties the source, so only one
 * object ever deletes a given root.
 */
#include "integrations/codex_cli/workspace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace yarno::integrations::codex_cli {

namespace {

// Shared by every "no usable credentials" case: no CODEX_HOME or HOME, a relative folder, or a
// missing auth.json.
RunFailure unavailable() { return RunFailure{RunErrorKind::NotConnected, "Codex authentication unavailable"}; }

}  // namespace

IsolatedWorkspace::IsolatedWorkspace(std::filesystem::path root) : root_(std::move(root)) {}

IsolatedWorkspace::IsolatedWorkspace(IsolatedWorkspace&& other) noexcept : root_(std::move(other.root_)) {
  // An empty root tells the moved-from destructor to skip deletion, so the tree is removed once.
  other.root_.clear();
}

IsolatedWorkspace::~IsolatedWorkspace() {
  if (root_.empty()) return;
  // remove_all unlinks the credential link itself, never the file it points to.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

RunStatus validate_private_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  // lstat rather than stat, so a link at this path reads as a link and is refused as not regular
  // below.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return fail(unavailable());
    return fail(failure_from_errno(errno));
  }
  if (!S_ISREG(info.st_mode)) return fail(RunFailure{RunErrorKind::InvalidInput, "invalid auth file"});
  // Any group or other bit fails: 0600 passes, 0640 or 0644 fail.
  if ((info.st_mode & 077) != 0) return fail(RunFailure{RunErrorKind::InvalidInput, "auth file is not private"});
  return {};
}

RunResult<IsolatedWorkspace> isolated_workspace(const EnvironmentReader& environment,
                                                const std::filesystem::path& temp_root) {
  // mkdtemp creates the folder 0700: prompts, the schema and the CLI's temporary files stay
  // private on a shared /tmp.
  std::string pattern = (temp_root / "yarno-ai-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so `pattern` now holds the real folder path.
  if (::mkdtemp(pattern.data()) == nullptr) return fail(failure_from_errno(errno));
  IsolatedWorkspace workspace{std::filesystem::path(pattern)};
  for (const auto& folder : {workspace.codex_home(), workspace.work()}) {
    if (::mkdir(folder.c_str(), 0700) != 0) return fail(failure_from_errno(errno));
  }
  std::optional<std::string> codex_home = environment("CODEX_HOME");
  std::filesystem::path credentials;
  // CODEX_HOME, when set, wins over HOME.
  if (codex_home) {
    credentials = *codex_home;
  } else if (auto home = environment("HOME")) {
    credentials = std::filesystem::path(*home) / ".codex";
  } else {
    return fail(unavailable());
  }
  if (!credentials.is_absolute()) return fail(unavailable());
  std::filesystem::path auth = credentials / "auth.json";
  auto checked = validate_private_regular_file(auth);
  if (!checked.ok()) return fail(checked.error());
  // The link holds the absolute path of the checked file, so the CLI's home resolves to the user's
  // credentials without copying them.
  if (::symlink(auth.c_str(), (workspace.codex_home() / "auth.json").c_str()) != 0) {
    return fail(failure_from_errno(errno));
  }
  // O_EXCL makes creation fail if the file already exists; O_CLOEXEC keeps the descriptor out of
  // spawned children.
  int fd = ::open((workspace.codex_home() / "config.toml").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(failure_from_errno(errno));
  ::close(fd);
  return workspace;
}

}  // namespace yarno::integrations::codex_cli
