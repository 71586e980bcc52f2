// libFuzzer target: any bytes as a CTranslate2 model.bin, through the file reader and the
// Transformer builder (widening every weight it accepts). Built and run by
// scripts/fuzz-local-translation.sh, not by CMake.

#include <cstddef>
#include <cstdint>
#include <span>

#include "integrations/local_translation/model_file.hpp"
#include "integrations/local_translation/transformer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yarno::integrations::local_translation;
  auto file = parse_model_file(std::span(data, size));
  if (!file.ok()) return 0;
  for (const auto& [name, variable] : file->variables) {
    if (variable.is_scalar()) (void)scalar_value(variable, name);
  }
  (void)build_transformer(*file, std::nullopt);
  return 0;
}
