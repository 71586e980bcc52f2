#pragma once
// Runs tools/ct2-synthetic/ct2_synthetic.py (random CTranslate2-format models and their numpy
// reference) and Debian's spm_train from the tests. The interpreter is $YARNO_PYTHON or
// /usr/bin/python3, which has Debian's numpy.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace yarno::testing {

// Whether the interpreter with numpy and spm_train are installed.
bool ct2_synthetic_available();

// Runs the tool with `args`; its standard output goes to `output` when given. True on exit 0.
bool run_ct2_synthetic(const std::vector<std::string>& args, const std::filesystem::path* output = nullptr);

// Runs any program found on PATH with `args`; true on exit 0.
bool run_program(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path* output = nullptr);

std::filesystem::path ct2_synthetic_script();

// A random model in `model` with SentencePiece models trained in `work` on a few anime lines
// (Japanese source, English target), so that text goes in and out. True when all steps ran.
bool write_synthetic_text_model(const std::filesystem::path& work, const std::filesystem::path& model,
                                const std::string& seed = "7");

// The numpy reference's translation of `line` by the model written in `written` (the folder the
// tool wrote, holding its reference weights), with the SentencePiece models of `spm_folder`.
// Nothing when the tool fails.
std::optional<std::string> synthetic_reference_text(const std::filesystem::path& work,
                                                    const std::filesystem::path& written,
                                                    const std::filesystem::path& spm_folder, const std::string& line);

// A fresh empty folder under the system's temporary folder, removed by the caller.
std::filesystem::path make_temporary_folder(const std::string& prefix);

}  // namespace yarno::testing
