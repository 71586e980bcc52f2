// libFuzzer target: any bytes as an Anki TSV export, and as card field HTML.
// Built and run by scripts/fuzz-anki.sh, not by CMake.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "integrations/anki/card_text.hpp"
#include "integrations/anki/tsv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yarno::integrations::anki;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)import_anki_tsv(text);
  (void)clean_card_text(text);
  (void)first_image_reference_on_side(text, CardSide::Prompt);
  return 0;
}
