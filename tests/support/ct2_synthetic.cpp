#include "support/ct2_synthetic.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/test_data.hpp"

extern char** environ;

namespace yarno::testing {

namespace {

std::string python() {
  const char* configured = std::getenv("YARNO_PYTHON");
  return configured && *configured ? configured : "/usr/bin/python3";
}

}  // namespace

std::filesystem::path ct2_synthetic_script() {
  // tests/data sits two folders below the checkout's root.
  return test_data_dir().parent_path().parent_path() / "tools" / "ct2-synthetic" / "ct2_synthetic.py";
}

bool run_program(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path* output) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_ct2_synthetic(const std::vector<std::string>& args, const std::filesystem::path* output) {
  std::vector<std::string> all{ct2_synthetic_script().string()};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(python(), all, output);
}

bool ct2_synthetic_available() {
  static const bool available = run_program(python(), {"-c", "import numpy"}) &&
                                run_program("sh", {"-c", "command -v spm_train spm_encode spm_decode >/dev/null"});
  return available;
}

std::filesystem::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace yarno::testing
