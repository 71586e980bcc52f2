#pragma once
// Reads an Anki collection (an SQLite database) through an open connection: checks its shape,
// reads note types and decks, and turns the new cards into card records.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "integrations/anki/records.hpp"

namespace yarno::integrations::anki {

inline constexpr std::size_t kMaxPackageCards = 10000;
inline constexpr std::size_t kMaxNoteTypeFields = 128;
inline constexpr std::size_t kMaxFieldNameScalars = 128;
inline constexpr std::size_t kMaxDistinctFieldNames = 256;
inline constexpr std::size_t kMaxDeckNameScalars = 256;

using NoteTypes = std::map<std::int64_t, std::vector<std::string>>;
using DeckNames = std::map<std::int64_t, std::string>;

// The whole read; every fault is "invalid import".
Result<AnkiPackageContents> parse_collection(database::Connection& connection,
                                             const std::optional<AnkiPackageMapping>& mapping);

Status require_collection_tables(database::Connection& connection);
Status require_ordinary_columns(database::Connection& connection, std::string_view table,
                                std::initializer_list<std::string_view> required);
Status require_primary_key(database::Connection& connection, std::string_view table);
// The text of `column` of `table` when the column exists; none when it does not or the table
// has no row.
Result<std::optional<std::string>> optional_collection_text_column(database::Connection& connection,
                                                                   std::string_view table,
                                                                   std::string_view column);

Result<NoteTypes> model_fields(std::string_view models_json);
// The names of the note types, for the preview; a note type without a readable name is left out.
std::map<std::int64_t, std::string> model_names(std::string_view models_json);
Result<std::string> clean_field_name(std::string_view raw);
Result<std::vector<std::string>> unique_model_field_names(const NoteTypes& note_types);
Result<DeckNames> deck_names(std::string_view decks_json);

}  // namespace yarno::integrations::anki
