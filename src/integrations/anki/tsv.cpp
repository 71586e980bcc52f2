#include "integrations/anki/tsv.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/text.hpp"
#include "integrations/anki/card_text.hpp"
#include "integrations/anki/mapping.hpp"

namespace yarno::integrations::anki {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Column names an export's "#columns:" line may give each of the three note texts.
constexpr std::array<std::string_view, 7> kExpressionColumns = {"Word",       "Vocabulary-Kanji", "Expression",
                                                                "Japanese",   "Term",             "Front",
                                                                "Vocabulary"};
constexpr std::array<std::string_view, 6> kReadingColumns = {"Word Reading",  "Reading",         "Kana",
                                                             "Pronunciation", "Vocabulary-Kana", "Furigana"};
constexpr std::array<std::string_view, 7> kMeaningColumns = {"Word Meaning", "Meaning",           "English",
                                                             "Definition",   "Vocabulary-English", "Glossary",
                                                             "Back"};

// What the header lines of an export say about its rows. Column numbers count from 1.
struct Layout {
  char separator = '\t';
  bool html = false;
  std::vector<std::string> column_names;
  std::vector<std::size_t> meta_columns;  // tags, note type, deck and guid columns
};

std::optional<char> separator_named(std::string_view value) {
  std::string lower;
  for (char c : value) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  static constexpr std::array<std::pair<std::string_view, char>, 6> kNames = {
      {{"tab", '\t'}, {"comma", ','}, {"semicolon", ';'}, {"space", ' '}, {"pipe", '|'}, {"colon", ':'}}};
  for (const auto& [name, c] : kNames)
    if (lower == name) return c;
  if (value.size() == 1 && std::string_view("\t,; |:").find(value.front()) != std::string_view::npos)
    return value.front();
  return std::nullopt;
}

std::optional<std::size_t> column_number(std::string_view value) {
  std::size_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number == 0 || number > 1024) return std::nullopt;
  return number;
}

// One header line ("#key:value") applied to the layout; false when the line is no header the
// reader knows, which makes it a comment. A header with a value it cannot use refuses the file.
Result<bool> apply_header(std::string_view line, Layout& layout) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view key = line.substr(1, colon - 1);
  std::string_view value = line.substr(colon + 1);
  if (key == "separator") {
    auto separator = separator_named(value);
    if (!separator) return AppError::InvalidImport;
    layout.separator = *separator;
  } else if (key == "html") {
    if (value != "true" && value != "false") return AppError::InvalidImport;
    layout.html = value == "true";
  } else if (key == "columns") {
    layout.column_names.clear();
    for (;;) {
      std::size_t cut = value.find(layout.separator);
      layout.column_names.emplace_back(text::trim(value.substr(0, cut)));
      if (cut == std::string_view::npos) break;
      value.remove_prefix(cut + 1);
    }
  } else if (key == "tags column" || key == "notetype column" || key == "deck column" || key == "guid column") {
    auto number = column_number(value);
    if (!number) return AppError::InvalidImport;
    layout.meta_columns.push_back(*number);
  } else {
    return false;
  }
  return true;
}

// Reads one row of fields from the front of `content`, as Anki writes them: a field that
// starts with a double quote runs to the next lone quote (a doubled quote is one quote) and
// may hold separators and line breaks. The row's line break is consumed.
std::vector<std::string> read_row(std::string_view& content, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::size_t pos = 0;
  bool at_field_start = true;
  while (pos < content.size()) {
    char c = content[pos];
    if (at_field_start && c == '"') {
      std::size_t close = pos + 1;
      bool closed = false;
      while (close < content.size()) {
        if (content[close] != '"') {
          field.push_back(content[close++]);
          continue;
        }
        if (close + 1 < content.size() && content[close + 1] == '"') {
          field.push_back('"');
          close += 2;
          continue;
        }
        closed = true;
        break;
      }
      pos = closed ? close + 1 : close;
      at_field_start = false;
      continue;
    }
    at_field_start = false;
    if (c == separator) {
      fields.push_back(std::move(field));
      field.clear();
      at_field_start = true;
      ++pos;
      continue;
    }
    if (c == '\n') {
      ++pos;
      break;
    }
    if (c == '\r' && pos + 1 < content.size() && content[pos + 1] == '\n') {
      pos += 2;
      break;
    }
    field.push_back(c);
    ++pos;
  }
  fields.push_back(std::move(field));
  content.remove_prefix(pos);
  return fields;
}

// Which field of a row holds the expression, the reading and the meaning: by the names of the
// "#columns:" line when it names them, otherwise the first three fields that are no tags, note
// type, deck or guid column.
struct ColumnChoice {
  std::size_t expression;
  std::size_t reading;
  std::size_t meaning;
};

std::optional<std::size_t> named_column(const Layout& layout, const std::vector<std::size_t>& fields,
                                        Candidates candidates) {
  for (auto candidate : candidates)
    for (std::size_t index : fields)
      if (index < layout.column_names.size() && field_name_matches(layout.column_names[index], candidate))
        return index;
  return std::nullopt;
}

ColumnChoice choose_columns(const Layout& layout) {
  std::vector<std::size_t> fields;
  std::size_t count = std::max<std::size_t>(layout.column_names.size(), 3 + layout.meta_columns.size());
  for (std::size_t i = 0; i < count; ++i)
    if (std::find(layout.meta_columns.begin(), layout.meta_columns.end(), i + 1) == layout.meta_columns.end())
      fields.push_back(i);
  auto expression = named_column(layout, fields, kExpressionColumns);
  auto reading = named_column(layout, fields, kReadingColumns);
  auto meaning = named_column(layout, fields, kMeaningColumns);
  if (!(expression && reading && meaning)) return {fields.at(0), fields.at(1), fields.at(2)};
  return {*expression, *reading, *meaning};
}

Result<std::string> column_text(const Layout& layout, std::string_view raw) {
  if (!layout.html) return validated_tsv_column(raw);
  YARNO_TRY_ASSIGN(std::string cleaned, clean_card_text(raw));
  return validated_tsv_column(cleaned);
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

}  // namespace

Result<std::string> validated_tsv_column(std::string_view column) {
  std::string_view value = text::trim(column);
  std::size_t length = text::scalar_count(value);
  if (length == 0 || length > kMaxTsvColumnScalars || value.find_first_of("<>") != std::string_view::npos)
    return AppError::InvalidImport;
  return std::string(value);
}

Result<std::vector<AnkiTsvNote>> import_anki_tsv(std::string_view content) {
  if (content.size() > kMaxTsvBytes || !text::is_valid_utf8(content)) return AppError::InvalidImport;
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());

  Layout layout;
  bool in_header = true;
  std::optional<ColumnChoice> columns;
  std::vector<AnkiTsvNote> notes;
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    if (is_blank(line) || line.front() == '#') {
      if (in_header && !line.empty() && line.front() == '#') {
        YARNO_TRY(apply_header(line, layout));
      }
      content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
      continue;
    }
    in_header = false;
    if (!columns) columns = choose_columns(layout);

    std::vector<std::string> fields = read_row(content, layout.separator);
    std::size_t needed = std::max({columns->expression, columns->reading, columns->meaning}) + 1;
    if (fields.size() < needed) return AppError::InvalidImport;
    AnkiTsvNote note;
    YARNO_TRY_ASSIGN(note.expression, column_text(layout, fields[columns->expression]));
    YARNO_TRY_ASSIGN(note.reading, column_text(layout, fields[columns->reading]));
    YARNO_TRY_ASSIGN(note.meaning, column_text(layout, fields[columns->meaning]));
    notes.push_back(std::move(note));
    if (notes.size() > kMaxTsvNotes) return AppError::InvalidImport;
  }
  return notes;
}

}  // namespace yarno::integrations::anki
