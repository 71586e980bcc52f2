#include "integrations/anki/tsv.hpp"

#include <array>

#include "core/text.hpp"

namespace yarno::integrations::anki {

Result<std::string> validated_tsv_column(std::string_view column) {
  std::string_view value = text::trim(column);
  std::size_t length = text::scalar_count(value);
  if (length == 0 || length > kMaxTsvColumnScalars || value.find_first_of("<>") != std::string_view::npos)
    return AppError::InvalidImport;
  return std::string(value);
}

Result<std::vector<AnkiTsvNote>> import_anki_tsv(std::string_view content) {
  if (content.size() > kMaxTsvBytes || !text::is_valid_utf8(content)) return AppError::InvalidImport;
  std::vector<AnkiTsvNote> notes;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text::trim(line).empty() || line.front() == '#') continue;

    std::array<std::string_view, 3> columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos && i < columns.size() - 1) return AppError::InvalidImport;
      columns[i] = line.substr(0, tab);
      line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
    }
    AnkiTsvNote note;
    YARNO_TRY_ASSIGN(note.expression, validated_tsv_column(columns[0]));
    YARNO_TRY_ASSIGN(note.reading, validated_tsv_column(columns[1]));
    YARNO_TRY_ASSIGN(note.meaning, validated_tsv_column(columns[2]));
    notes.push_back(std::move(note));
    if (notes.size() > kMaxTsvNotes) return AppError::InvalidImport;
  }
  return notes;
}

}  // namespace yarno::integrations::anki
