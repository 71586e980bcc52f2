#pragma once
// A throw-away installation of the fake `codex` (tests/data/codex_cli/fake_codex.py): its
// bin folder, a HOME with a private ChatGPT credential file, the scenario it follows and the
// log of every run, and the environment table a service under test reads instead of the
// process environment.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "integrations/codex_cli/service.hpp"

namespace yarno::testing {

class FakeCodex {
 public:
  FakeCodex();
  ~FakeCodex();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path executable() const { return bin() / "codex"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path auth_file() const { return home() / ".codex" / "auth.json"; }
  std::filesystem::path temp() const { return root_ / "tmp"; }

  void set_scenario(const Json& scenario);
  // One entry per run, in order.
  std::vector<Json> log() const;

  // PATH (bin first, then the test's own PATH) and HOME; change freely.
  std::map<std::string, std::string> environment;
  integrations::codex_cli::EnvironmentReader reader() const;
  // Options for a service: this environment, the temp folder and short timeouts.
  integrations::codex_cli::ServiceOptions options() const;

 private:
  std::filesystem::path root_;
};

}  // namespace yarno::testing
