/*
 * Builds a private temporary tree with a bin folder holding the fake codex script copied in as an
 * executable, a HOME with an empty owner-only .codex/auth.json, and a temp folder, and removes the
 * whole tree on destruction. The environment map starts with PATH and HOME pointing into that
 * tree; reader() and options() hand the service a copy of it, so edits made after those calls are
 * not seen. The scenario file and the run log sit beside the executable in bin.
 */
#include "support/fake_codex.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_data.hpp"

namespace yarno::testing {

FakeCodex::FakeCodex() {
  std::string pattern = (std::filesystem::temp_directory_path() / "yarno-fake-codex-XXXXXX").string();
  root_ = ::mkdtemp(pattern.data());
  std::filesystem::create_directories(bin());
  std::filesystem::create_directories(home() / ".codex");
  std::filesystem::create_directories(temp());
  std::filesystem::copy_file(test_data_dir() / "codex_cli" / "fake_codex.py", executable());
  ::chmod(executable().c_str(), 0755);
  { std::ofstream(auth_file()) << "{}"; }
  ::chmod(auth_file().c_str(), 0600);
  const char* path = std::getenv("PATH");
  // bin comes first so the fake codex shadows any installed one; with no inherited PATH it falls
  // back to /usr/bin:/bin.
  environment["PATH"] = bin().string() + ":" + (path ? path : "/usr/bin:/bin");
  environment["HOME"] = home().string();
}

FakeCodex::~FakeCodex() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void FakeCodex::set_scenario(const Json& scenario) { std::ofstream(bin() / "scenario.json") << scenario.dump(); }

std::vector<Json> FakeCodex::log() const {
  std::vector<Json> out;
  std::ifstream file(bin() / "log.jsonl");
  std::string line;
  while (std::getline(file, line)) out.push_back(Json::parse(line));
  return out;
}

integrations::codex_cli::EnvironmentReader FakeCodex::reader() const {
  auto table = environment;
  return [table](std::string_view name) -> std::optional<std::string> {
    auto found = table.find(std::string(name));
    if (found == table.end()) return std::nullopt;
    return found->second;
  };
}

integrations::codex_cli::ServiceOptions FakeCodex::options() const {
  integrations::codex_cli::ServiceOptions options;
  options.environment = reader();
  options.temp_root = temp();
  options.timeouts.probe = std::chrono::milliseconds(5000);
  options.timeouts.preflight = std::chrono::milliseconds(5000);
  options.timeouts.analysis = std::chrono::milliseconds(5000);
  options.backend_base_url = "https://backend.example/backend-api/";
  return options;
}

}  // namespace yarno::testing
