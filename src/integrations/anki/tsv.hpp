#pragma once
// Notes of an Anki plain-text export: one note a line, tab-separated expression, reading
// and meaning.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/anki/records.hpp"

namespace yarno::integrations::anki {

inline constexpr std::size_t kMaxTsvBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxTsvNotes = 10000;
inline constexpr std::size_t kMaxTsvColumnScalars = 512;

// Every line must hold three valid columns; any fault refuses the whole content with
// "invalid import".
Result<std::vector<AnkiTsvNote>> import_anki_tsv(std::string_view content);

// One column trimmed of White_Space: 1 to 512 characters, neither '<' nor '>'.
Result<std::string> validated_tsv_column(std::string_view column);

}  // namespace yarno::integrations::anki
