/*
 * Validates an Anki collection database and reads its new cards into AnkiPackageContents.
 * read_collection first checks the schema: the three tables, their ordinary columns, single id
 * primary keys, and that every card is new and within kMaxPackageCards. It then parses the models
 * and decks JSON from the col row, settles the field mapping, and walks the notes in first-due
 * order through mapped_card. JSON objects keyed by ids are visited in ascending byte order of
 * their keys through for_each_id_member. The public checks and parse_collection turn every
 * failure, database errors included, into invalid import.
 */
#include "integrations/anki/collection.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <span>

#include "core/json.hpp"
#include "core/text.hpp"
#include "integrations/anki/card_text.hpp"
#include "integrations/anki/json_members.hpp"
#include "integrations/anki/mapping.hpp"

namespace yarno::integrations::anki {

namespace {

// Reads the rows of one table's description: the column name and one integer column.
struct ColumnInfo {
  std::string name;
  // The column read at value_column: the hidden flag for table_xinfo, or the primary-key position
  // for table_info.
  std::int64_t value;
};

Result<std::vector<ColumnInfo>> pragma_rows(database::Connection& connection, std::string_view pragma,
                                            std::string_view table, int value_column) {
  std::string sql = "PRAGMA " + std::string(pragma) + "(" + std::string(table) + ")";
  YARNO_TRY_ASSIGN(auto statement, connection.prepare(sql));
  std::vector<ColumnInfo> rows;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, statement.step());
    if (!row) return rows;
    YARNO_TRY_ASSIGN(std::string name, statement.column_text(1));
    YARNO_TRY_ASSIGN(std::int64_t value, statement.column_int(value_column));
    rows.push_back({std::move(name), value});
  }
}

// Decimal digits with at most one leading sign, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64_key(std::string_view key) {
  std::string_view digits = key;
  bool negative = false;
  // A sign alone, or a second sign such as "+-1", leaves digits that fail the digit check below.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // std::from_chars accepts a leading '-' but not '+'. So a '+' is stripped, while a negative key
  // is parsed whole, which lets -9223372036854775808 fit. Values out of range fail through the
  // error code. For example, "+7" gives 7.
  std::string_view number = negative ? key : digits;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// A JSON parse failure of any kind becomes invalid import.
Result<Json> parse_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed.ok()) return AppError::InvalidImport;
  return std::move(parsed).value();
}

// Calls `visit`(id, value) for each member of the JSON object in `text`, in ascending byte
// order of the member names, which must be signed 64-bit ids.
template <class Visit>
Status for_each_id_member(std::string_view text, Visit visit) {
  YARNO_TRY_ASSIGN(Json json, parse_json(text));
  YARNO_TRY_ASSIGN(JsonMembers members, members_in_byte_order(json));
  for (const auto& [key, value] : members) {
    // A key that is not an id stops the walk with invalid import, after earlier members have
    // already been visited. model_names clears what it gathered in that case.
    auto id = parse_i64_key(key);
    if (!id) return AppError::InvalidImport;
    YARNO_TRY(visit(*id, *value));
  }
  return {};
}

// Keeps a success as it is and replaces any error, such as a database error, with invalid import.
template <class T>
Result<T> invalid_on_error(Result<T> result) {
  if (!result.ok()) return AppError::InvalidImport;
  return result;
}

// Reads at most one row past the cap, which is enough to tell an oversized table from a full one.
// Only cards whose type and queue are both 0, Anki's values for a new card, are accepted, and an
// empty cards table fails.
Status require_new_cards(database::Connection& connection) {
  YARNO_TRY_ASSIGN(auto statement, connection.prepare("SELECT type,queue FROM cards LIMIT ?1"));
  YARNO_TRY(statement.bind_all(static_cast<std::int64_t>(kMaxPackageCards + 1)));
  std::size_t count = 0;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, statement.step());
    if (!row) break;
    if (++count > kMaxPackageCards) return AppError::InvalidImport;
    YARNO_TRY_ASSIGN(std::int64_t type, statement.column_int(0));
    YARNO_TRY_ASSIGN(std::int64_t queue, statement.column_int(1));
    if (type != 0 || queue != 0) return AppError::InvalidImport;
  }
  if (count == 0) return AppError::InvalidImport;
  return {};
}

// Only the first col row is read; a col table without rows fails.
Result<std::string> read_models(database::Connection& connection) {
  YARNO_TRY_ASSIGN(auto statement, connection.prepare("SELECT models FROM col"));
  YARNO_TRY_ASSIGN(bool row, statement.step());
  if (!row) return AppError::InvalidImport;
  return statement.column_text(0);
}

// Splits at each 0x1f byte and keeps empty pieces: "" gives one empty field, and "a\x1fb\x1f"
// gives "a", "b" and "". The views point into flds, which must outlive them.
std::vector<std::string_view> split_fields(std::string_view flds) {
  std::vector<std::string_view> fields;
  for (;;) {
    auto separator = flds.find('\x1f');
    fields.push_back(flds.substr(0, separator));
    if (separator == std::string_view::npos) return fields;
    flds.remove_prefix(separator + 1);
  }
}

// The start of a note's first field, to name a skipped note; "note <id>" when it has none.
std::string note_label(std::int64_t note_id, std::span<const std::string_view> fields) {
  // Takes up to 40 scalars of the cleaned first field and adds the ellipsis only when something
  // was cut: a 50-scalar text shows its first 40 plus "…". A field that fails cleaning or cleans
  // to nothing falls back to the id.
  if (!fields.empty()) {
    auto text = clean_card_text(fields.front());
    if (text.ok() && !text->empty()) {
      std::string label = text::truncate_scalars(*text, 40);
      if (label.size() < text->size()) label += "…";
      return label;
    }
  }
  return "note " + std::to_string(note_id);
}

// One card per note: a note with a forward and a reverse card is one thing to learn. Notes come
// in the order of their first card.
Status read_cards(database::Connection& connection, const NoteTypes& note_types,
                  const std::map<std::int64_t, std::string>& note_type_names,
                  const std::optional<AnkiPackageMapping>& mapping, AnkiPackageContents& contents) {
  // Produces one row per note, carrying its smallest due and smallest card id, so notes sort by
  // their earliest card, with ties going to the lower card id. Cards whose note is missing drop
  // out of the inner join, and the limit of one past the card cap bounds the rows read.
  YARNO_TRY_ASSIGN(auto statement, connection.prepare(
                                       "SELECT notes.mid, notes.flds, notes.id, MIN(cards.due) AS first_due, "
                                       "MIN(cards.id) AS first_card FROM cards "
                                       "INNER JOIN notes ON notes.id = cards.nid "
                                       "GROUP BY notes.id ORDER BY first_due, first_card LIMIT ?1"));
  YARNO_TRY(statement.bind_all(static_cast<std::int64_t>(kMaxPackageCards + 1)));
  std::map<std::int64_t, AnkiNoteTypeSummary> summaries;
  for (;;) {
    YARNO_TRY_ASSIGN(bool row, statement.step());
    if (!row) break;
    YARNO_TRY_ASSIGN(std::int64_t note_type_id, statement.column_int(0));
    auto note_type = note_types.find(note_type_id);
    // A note whose type is missing from the models JSON fails the whole read; it is not merely
    // skipped.
    if (note_type == note_types.end()) return AppError::InvalidImport;
    YARNO_TRY_ASSIGN(std::string flds, statement.column_text(1));
    YARNO_TRY_ASSIGN(std::int64_t note_id, statement.column_int(2));
    // Checked before splitting, so the field views and the cleaning only ever see valid UTF-8.
    if (!text::is_valid_utf8(flds)) return AppError::InvalidImport;
    auto fields = split_fields(flds);
    // The position is the number of cards kept so far, so kept cards are numbered 0, 1, 2 with no
    // gaps left by skipped notes.
    YARNO_TRY_ASSIGN(MappedNote note, mapped_card(note_type->second, fields,
                                                  static_cast<std::uint32_t>(contents.cards.size()), mapping));
    // The first note of a type creates its summary. With a user mapping, every summary shows that
    // mapping; otherwise it shows the guess made from this type's own field names. A type without
    // a name from model_names is shown as "Note type <id>".
    auto [summary, added] = summaries.try_emplace(note_type_id);
    if (added) {
      summary->second.id = note_type_id;
      auto name = note_type_names.find(note_type_id);
      summary->second.name = name != note_type_names.end() ? name->second : "Note type " + std::to_string(note_type_id);
      summary->second.mapping = mapping ? *mapping : mapping_summary(note_type->second);
    }
    // Skipped notes are counted in notes as well as in skipped. Only the first
    // kMaxListedSkippedNotes get a listed entry, while skipped_notes counts them all.
    ++summary->second.notes;
    if (note.skipped) {
      ++summary->second.skipped;
      ++contents.skipped_notes;
      if (contents.skipped.size() < kMaxListedSkippedNotes)
        contents.skipped.push_back({note_id, note_label(note_id, fields), *note.skipped});
      continue;
    }
    // The cap is checked before the push, so cards never exceeds kMaxPackageCards.
    if (contents.cards.size() == kMaxPackageCards) return AppError::InvalidImport;
    contents.cards.push_back(std::move(*note.card));
  }
  // A collection whose notes are all skipped is also an invalid import.
  if (contents.cards.empty()) return AppError::InvalidImport;
  // The map is keyed by type id, so note_types comes out in ascending id order.
  for (auto& [id, summary] : summaries) contents.note_types.push_back(std::move(summary));
  return {};
}

Result<AnkiPackageContents> read_collection(database::Connection& connection,
                                            const std::optional<AnkiPackageMapping>& mapping) {
  // Every shape check runs before any content is read, so the later queries can rely on the
  // tables, columns and keys existing and on every card being new.
  YARNO_TRY(require_collection_tables(connection));
  YARNO_TRY(require_ordinary_columns(connection, "col", {"models"}));
  YARNO_TRY(require_ordinary_columns(connection, "notes", {"id", "mid", "flds"}));
  YARNO_TRY(require_ordinary_columns(connection, "cards", {"id", "nid", "type", "queue", "due"}));
  YARNO_TRY(require_primary_key(connection, "notes"));
  YARNO_TRY(require_primary_key(connection, "cards"));
  YARNO_TRY(require_new_cards(connection));

  YARNO_TRY_ASSIGN(std::string models, read_models(connection));
  YARNO_TRY_ASSIGN(NoteTypes note_types, model_fields(models));
  // The decks column is optional. Without it the deck map stays empty and preview_deck_name falls
  // back; with it, a bad deck entry fails the import.
  YARNO_TRY_ASSIGN(auto decks_text, optional_collection_text_column(connection, "col", "decks"));
  DeckNames decks;
  if (decks_text) {
    YARNO_TRY_ASSIGN(decks, deck_names(*decks_text));
  }
  YARNO_TRY_ASSIGN(auto field_names, unique_model_field_names(note_types));

  AnkiPackageContents contents;
  // A user mapping must name known fields. Without one, the summary is guessed from every type's
  // field names joined in ascending type id order, duplicates included, so candidate priority
  // decides.
  if (mapping) {
    YARNO_TRY(validate_selected_mapping(field_names, *mapping));
    contents.mapping = *mapping;
  } else {
    std::vector<std::string> all_names;
    for (const auto& [id, names] : note_types) all_names.insert(all_names.end(), names.begin(), names.end());
    contents.mapping = mapping_summary(all_names);
  }
  // models is parsed a second time here for the type names; that parse never fails the import.
  YARNO_TRY(read_cards(connection, note_types, model_names(models), mapping, contents));
  contents.deck_name = preview_deck_name(decks);
  contents.field_names = std::move(field_names);
  return contents;
}

}  // namespace

// The public entry point: any error raised inside read_collection becomes invalid import.
Result<AnkiPackageContents> parse_collection(database::Connection& connection,
                                             const std::optional<AnkiPackageMapping>& mapping) {
  return invalid_on_error(read_collection(connection, mapping));
}

Status require_collection_tables(database::Connection& connection) {
  auto check = [&]() -> Status {
    YARNO_TRY_ASSIGN(auto statement,
                     connection.prepare("SELECT coalesce(sql,'') FROM sqlite_schema WHERE type='table' AND name=?1"));
    // The same statement is reset and rebound for each name, and each of the three must appear in
    // sqlite_schema as a table.
    for (std::string_view table : {"col", "notes", "cards"}) {
      YARNO_TRY(statement.reset());
      YARNO_TRY(statement.bind_all(table));
      YARNO_TRY_ASSIGN(bool row, statement.step());
      if (!row) return AppError::InvalidImport;
      YARNO_TRY_ASSIGN(std::string sql, statement.column_text(0));
      // The stored SQL is trimmed, and its first 20 characters, the length of "CREATE VIRTUAL
      // TABLE", are upper-cased in ASCII before the comparison.
      std::string head(text::trim(sql).substr(0, 20));
      for (char& c : head) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      if (head == "CREATE VIRTUAL TABLE") return AppError::InvalidImport;
    }
    return {};
  };
  return invalid_on_error(check());
}

// In table_xinfo, column 6 is the hidden flag: 0 for an ordinary stored column, nonzero for hidden
// or generated ones. Only ordinary columns count, and a result with none at all, as for a missing
// table, fails.
Status require_ordinary_columns(database::Connection& connection, std::string_view table,
                                std::initializer_list<std::string_view> required) {
  auto rows = pragma_rows(connection, "table_xinfo", table, 6);
  if (!rows.ok()) return AppError::InvalidImport;
  std::set<std::string, std::less<>> ordinary;
  for (const auto& row : *rows)
    if (row.value == 0) ordinary.insert(row.name);
  if (ordinary.empty()) return AppError::InvalidImport;
  for (auto name : required)
    if (!ordinary.contains(name)) return AppError::InvalidImport;
  return {};
}

// In table_info, column 5 is the column's position in the primary key, 0 when it is outside it.
// The key must be exactly one column named exactly "id", so a composite key such as (id, x), or a
// key on another column, fails.
Status require_primary_key(database::Connection& connection, std::string_view table) {
  auto rows = pragma_rows(connection, "table_info", table, 5);
  if (!rows.ok()) return AppError::InvalidImport;
  std::size_t key_columns = 0;
  bool id_is_key = false;
  for (const auto& row : *rows) {
    if (row.value <= 0) continue;
    ++key_columns;
    id_is_key = id_is_key || row.name == "id";
  }
  if (key_columns != 1 || !id_is_key) return AppError::InvalidImport;
  return {};
}

Result<std::optional<std::string>> optional_collection_text_column(database::Connection& connection,
                                                                   std::string_view table,
                                                                   std::string_view column) {
  // Looks the column up first, so the SELECT is only built for an ordinary column that exists.
  // Only the first row is read.
  auto read = [&]() -> Result<std::optional<std::string>> {
    YARNO_TRY_ASSIGN(auto rows, pragma_rows(connection, "table_xinfo", table, 6));
    bool present = std::any_of(rows.begin(), rows.end(), [&](const ColumnInfo& row) {
      return row.name == column && row.value == 0;
    });
    if (!present) return std::optional<std::string>{};
    YARNO_TRY_ASSIGN(auto statement,
                     connection.prepare("SELECT " + std::string(column) + " FROM " + std::string(table)));
    YARNO_TRY_ASSIGN(bool row, statement.step());
    if (!row) return std::optional<std::string>{};
    YARNO_TRY_ASSIGN(std::string value, statement.column_text(0));
    return std::optional<std::string>(std::move(value));
  };
  return invalid_on_error(read());
}

// Each model must be an object with a non-empty flds array of at most kMaxNoteTypeFields objects,
// each with a string name that clean_field_name accepts. Anything else fails the whole read. Keys
// that parse to the same id, such as "+1" and "1", keep the one visited last in byte order, here
// "1".
Result<NoteTypes> model_fields(std::string_view models_json) {
  NoteTypes note_types;
  YARNO_TRY(for_each_id_member(models_json, [&](std::int64_t id, const Json& value) -> Status {
    if (!value.is_object()) return AppError::InvalidImport;
    auto flds = value.find("flds");
    if (flds == value.end() || !flds->is_array()) return AppError::InvalidImport;
    if (flds->empty() || flds->size() > kMaxNoteTypeFields) return AppError::InvalidImport;
    std::vector<std::string> names;
    names.reserve(flds->size());
    for (const auto& field : *flds) {
      if (!field.is_object()) return AppError::InvalidImport;
      auto name = field.find("name");
      if (name == field.end() || !name->is_string()) return AppError::InvalidImport;
      YARNO_TRY_ASSIGN(std::string cleaned, clean_field_name(name->get_ref<const std::string&>()));
      names.push_back(std::move(cleaned));
    }
    note_types[id] = std::move(names);
    return {};
  }));
  return note_types;
}

// Lenient where model_fields is strict: members without a usable name are left out. If the JSON or
// an id key cannot be read at all, the map is emptied, so no partial list is returned.
std::map<std::int64_t, std::string> model_names(std::string_view models_json) {
  std::map<std::int64_t, std::string> names;
  auto read = for_each_id_member(models_json, [&](std::int64_t id, const Json& value) -> Status {
    auto name = value.is_object() ? value.find("name") : value.end();
    if (name != value.end() && name->is_string()) {
      std::string collapsed = collapse_white_space(name->get_ref<const std::string&>());
      if (!collapsed.empty() && !text::has_control(collapsed) && text::scalar_count(collapsed) <= kMaxDeckNameScalars)
        names[id] = std::move(collapsed);
    }
    return {};
  });
  if (!read.ok()) names.clear();
  return names;
}

// Trims, then requires 1 to kMaxFieldNameScalars scalars and no control character; the trimmed
// spelling is what is kept.
Result<std::string> clean_field_name(std::string_view raw) {
  std::string_view name = text::trim(raw);
  std::size_t length = text::scalar_count(name);
  if (length == 0 || length > kMaxFieldNameScalars || text::has_control(name)) return AppError::InvalidImport;
  return std::string(name);
}

// Deduplicates with field_name_matches, so names differing only in ASCII case count once and keep
// the spelling seen first, with types visited in ascending id order: "Front" then "front" gives
// just "Front". The cap fails only when a new distinct name would be the 257th.
Result<std::vector<std::string>> unique_model_field_names(const NoteTypes& note_types) {
  std::vector<std::string> distinct;
  for (const auto& [id, names] : note_types) {
    for (const auto& name : names) {
      bool seen = std::any_of(distinct.begin(), distinct.end(),
                              [&](const std::string& known) { return field_name_matches(known, name); });
      if (seen) continue;
      if (distinct.size() == kMaxDistinctFieldNames) return AppError::InvalidImport;
      distinct.push_back(name);
    }
  }
  return distinct;
}

// Stricter than model_names: a collapsed name with a control character or over kMaxDeckNameScalars
// fails the import. A missing, non-string or blank name gives kDefaultDeckName.
Result<DeckNames> deck_names(std::string_view decks_json) {
  DeckNames names;
  YARNO_TRY(for_each_id_member(decks_json, [&](std::int64_t id, const Json& value) -> Status {
    std::string name(kDefaultDeckName);
    auto raw = value.find("name");  // end() when the member is not an object
    if (raw != value.end() && raw->is_string()) {
      std::string collapsed = collapse_white_space(raw->get_ref<const std::string&>());
      if (text::has_control(collapsed) || text::scalar_count(collapsed) > kMaxDeckNameScalars)
        return AppError::InvalidImport;
      if (!collapsed.empty()) name = std::move(collapsed);
    }
    names[id] = std::move(name);
    return {};
  }));
  return names;
}

}  // namespace yarno::integrations::anki
