#pragma once
// The private throw-away workspace of an isolated Codex CLI run: a 0700 folder in the system
// temporary folder holding "codex-home" (the CLI's home: an empty config.toml and a link to
// the user's ChatGPT credential file, which is never read or copied) and "work" (its working
// and temporary folder). The folder and everything in it go with the workspace object.

#include <filesystem>
#include <memory>

#include "integrations/codex_cli/process.hpp"

namespace yarno::integrations::codex_cli {

class IsolatedWorkspace {
 public:
  IsolatedWorkspace(std::filesystem::path root);
  ~IsolatedWorkspace();
  IsolatedWorkspace(IsolatedWorkspace&& other) noexcept;
  IsolatedWorkspace& operator=(IsolatedWorkspace&&) = delete;
  IsolatedWorkspace(const IsolatedWorkspace&) = delete;
  IsolatedWorkspace& operator=(const IsolatedWorkspace&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path codex_home() const { return root_ / "codex-home"; }
  std::filesystem::path work() const { return root_ / "work"; }
  Isolation isolation() const { return {codex_home(), work()}; }

 private:
  std::filesystem::path root_;
};

// Creates "yarno-ai-XXXXXX" in `temp_root` (the system temporary folder in the app) with
// "codex-home" and "work", all 0700, links the credential file of CODEX_HOME (or HOME/.codex)
// and writes the empty configuration. Fails "Codex authentication unavailable" (not
// connected) without a usable absolute credential folder or file, and as
// `validate_private_regular_file` says for an unsafe one; nothing is left behind on failure.
RunResult<IsolatedWorkspace> isolated_workspace(const EnvironmentReader& environment,
                                                const std::filesystem::path& temp_root);

// The credential file must exist as a regular file (not a link) with no group or other
// permission bit; its owner is not examined.
RunStatus validate_private_regular_file(const std::filesystem::path& path);

}  // namespace yarno::integrations::codex_cli
