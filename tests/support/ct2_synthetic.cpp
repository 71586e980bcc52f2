#include "support/ct2_synthetic.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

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

bool write_synthetic_text_model(const std::filesystem::path& work, const std::filesystem::path& model,
                                const std::string& seed) {
  auto train = [&](const std::vector<std::string>& lines, const std::string& name) {
    {
      std::ofstream out(work / (name + ".txt"));
      for (const auto& line : lines) out << line << "\n";
    }
    const std::filesystem::path log = work / "spm.log";
    return run_program("spm_train", {"--input=" + (work / (name + ".txt")).string(),
                                     "--model_prefix=" + (work / name).string(), "--vocab_size=80",
                                     "--hard_vocab_limit=false", "--model_type=unigram", "--minloglevel=2"},
                       &log);
  };
  std::error_code ignored;
  return train({"お前はもう死んでいる。", "海賊王に俺はなる！", "真実はいつもひとつ！", "今日はいい天気ですね。", "猫が好き"},
               "source") &&
         train({"You are already dead.", "I will become the king of the pirates!", "There is only one truth!",
                "The weather is nice today.", "I like cats."},
               "target") &&
         run_ct2_synthetic({"write", model.string(), "--seed", seed, "--vocabulary-from", (work / "source.vocab").string(),
                            (work / "target.vocab").string()}) &&
         std::filesystem::copy_file(work / "source.model", model / "source.spm", ignored) &&
         std::filesystem::copy_file(work / "target.model", model / "target.spm", ignored);
}

std::optional<std::string> synthetic_reference_text(const std::filesystem::path& work,
                                                    const std::filesystem::path& written,
                                                    const std::filesystem::path& spm_folder, const std::string& line) {
  nlohmann::json requests = nlohmann::json::array();
  requests.push_back({{"text", line},
                      {"source_spm", (spm_folder / "source.spm").string()},
                      {"target_spm", (spm_folder / "target.spm").string()}});
  const std::filesystem::path requests_file = work / "requests.json";
  std::ofstream(requests_file) << requests.dump();
  const std::filesystem::path answers_file = work / "answers.json";
  if (!run_ct2_synthetic({"reference", written.string(), requests_file.string()}, &answers_file)) return std::nullopt;
  std::ifstream in(answers_file);
  auto answers = nlohmann::json::parse(in, nullptr, false);
  if (answers.is_discarded() || !answers.is_array() || answers.empty() || !answers[0].contains("text"))
    return std::nullopt;
  return answers[0]["text"].get<std::string>();
}

std::filesystem::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace yarno::testing
