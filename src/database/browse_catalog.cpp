/*
 * Builds the card browser's catalogue from two capped reads: the active own cards of "ja" and the
 * WaniKani kanji and vocabulary subjects. browse_catalog_for_connection first counts both sources.
 * It then appends own-card rows through native_item and subject rows through subject_item, both
 * via append_rows, and finally reads the deck list. Each SQL text and its row reader share column
 * positions, so a column added or moved in one must move in the other. Any read or conversion
 * error abandons the whole catalogue rather than returning a partial one.
 */
#include "database/browse_catalog.hpp"

#include <limits>

#include "core/json.hpp"
#include "core/text.hpp"
#include "database/row_readers.hpp"
#include "database/statistics.hpp"

namespace yarno::database {

namespace {

// The left joins keep a card that has no deck or no source row, giving nulls there. Each
// correlated subquery takes the oldest attachment of its kind by created_at, so a card with
// several images shows only the first. Ordering by prompt without case, then by id, keeps the
// order stable when prompts repeat.
constexpr const char* kNativeRows =
    "SELECT c.uid,c.prompt,c.reading,c.answer,c.learning_phase,c.created_at,c.due_at,c.last_review_at,"
    "c.context_sentence,c.context_translation,d.uid,d.name,s.episode_uid,s.episode_title,s.cue_start_ms,s.cue_end_ms,"
    "(SELECT a.uid FROM native_card_media_attachments a WHERE a.card_uid=c.uid AND a.kind='episode_audio' "
    "ORDER BY a.created_at LIMIT 1),"
    "(SELECT a.uid FROM native_card_media_attachments a WHERE a.card_uid=c.uid AND a.kind='card_image' "
    "ORDER BY a.created_at LIMIT 1),"
    "(SELECT a.alt_text FROM native_card_media_attachments a WHERE a.card_uid=c.uid AND a.kind='card_image' "
    "ORDER BY a.created_at LIMIT 1) "
    "FROM native_cards c LEFT JOIN native_decks d ON d.uid=c.deck_uid LEFT JOIN native_card_sources s ON s.card_uid=c.uid "
    "WHERE c.language_code='ja' AND c.archived_at IS NULL ORDER BY c.prompt COLLATE NOCASE, c.id LIMIT ?1";

// Subjects with no matching official assignment still appear, with a null level and null parts of
// speech from the left join. The type sorts as text, so kana vocabulary comes first, then kanji,
// then vocabulary.
constexpr const char* kSubjectRows =
    "SELECT k.subject_id,k.subject_type,k.characters,k.readings_json,k.meanings_json,k.srs_stage,a.level,"
    "a.parts_of_speech,k.available_at,k.passed_at,k.burned_at,k.synced_at "
    "FROM wanikani_subject_catalog k LEFT JOIN wanikani_assignments a ON a.source='official' "
    "AND a.external_assignment_id=k.assignment_id AND a.language_code=k.language_code "
    "WHERE k.language_code='ja' AND k.subject_type IN ('kanji','vocabulary','kana_vocabulary') "
    "ORDER BY k.subject_type, k.characters COLLATE NOCASE, k.subject_id LIMIT ?1";

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Clamps the sum to the 32-bit range of the catalogue counts: 4,294,967,000 plus 1,000 is
// 4,294,968,000, which is above 4,294,967,295, so the maximum is returned.
std::uint32_t saturating(std::int64_t a, std::int64_t b) {
  const std::int64_t sum = a + b;  // both are row counts, far from the 64-bit limit
  return sum > static_cast<std::int64_t>(kU32Max) ? kU32Max : static_cast<std::uint32_t>(sum);
}

// A stored JSON list of texts; anything else is data the catalogue cannot represent.
Result<std::vector<std::string>> text_list(const std::string& stored) {
  // A plain parse: a list holds no keys to repeat, and these columns are read by the thousand.
  Json parsed = Json::parse(stored, nullptr, false);
  // With exceptions off, malformed text parses to a discarded value that is not an array, so bad
  // JSON and a non-list take the same error.
  if (!parsed.is_array()) return AppError::UnsupportedDatabaseVersion;
  std::vector<std::string> out;
  out.reserve(parsed.size());
  for (auto& item : parsed) {
    if (!item.is_string()) return AppError::UnsupportedDatabaseVersion;
    // The parsed value is dropped on return, so each string is moved out instead of copied.
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

// A stored cue of -1 fails; 0 and any positive millisecond value pass unchanged.
Result<std::uint64_t> cue_time(std::int64_t stored) {
  if (stored < 0) return AppError::UnsupportedDatabaseVersion;
  return static_cast<std::uint64_t>(stored);
}

// A null column gives none; a stored 300 fails with the database error, while 255 stays 255.
Result<std::optional<std::uint8_t>> optional_u8(const Statement& row, int index) {
  YARNO_TRY_ASSIGN(std::optional<std::int64_t> value, row.column_optional_int(index));
  if (!value) return std::optional<std::uint8_t>();
  if (*value < 0 || *value > 255) return AppError::database(20 /* SQLITE_MISMATCH */, "stored number out of range");
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value));
}

Result<BrowseItemPresentation> native_item(const Statement& row) {
  BrowseItemPresentation item;
  item.source = BrowseSource::YarnoCard;
  item.kind = "word";
  YARNO_TRY_ASSIGN(item.id, row.column_text(0));
  YARNO_TRY_ASSIGN(item.characters, row.column_text(1));
  YARNO_TRY_ASSIGN(std::string reading, row.column_text(2));
  // A reading that is empty or only spaces adds no entry, so the list stays empty rather than
  // holding a blank.
  if (!text::trim(reading).empty()) item.readings.push_back(std::move(reading));
  YARNO_TRY_ASSIGN(std::string answer, row.column_text(3));
  item.meanings.push_back(std::move(answer));
  YARNO_TRY_ASSIGN(std::string phase, row.column_text(4));
  // Every phase other than "review" counts as learning, so own cards are never "new" or "burned".
  item.knowledge = phase == "review" ? "known" : "learning";
  YARNO_TRY_ASSIGN(item.created_at, row.column_optional_text(5));
  YARNO_TRY_ASSIGN(item.due_at, row.column_optional_text(6));
  YARNO_TRY_ASSIGN(item.last_reviewed_at, row.column_optional_text(7));
  YARNO_TRY_ASSIGN(item.context_sentence, row.column_optional_text(8));
  YARNO_TRY_ASSIGN(item.context_translation, row.column_optional_text(9));
  YARNO_TRY_ASSIGN(item.deck_id, row.column_optional_text(10));
  YARNO_TRY_ASSIGN(item.deck_name, row.column_optional_text(11));
  YARNO_TRY_ASSIGN(std::optional<std::string> episode, row.column_optional_text(12));
  // The source is built only when the episode uid is present; the title and start must then be
  // non-null, while the end may be missing.
  if (episode) {
    NativeCardSourcePresentation source;
    source.episode_id = std::move(*episode);
    YARNO_TRY_ASSIGN(source.episode_title, row.column_text(13));
    YARNO_TRY_ASSIGN(std::int64_t start, row.column_int(14));
    YARNO_TRY_ASSIGN(source.cue_start_ms, cue_time(start));
    YARNO_TRY_ASSIGN(std::optional<std::int64_t> end, row.column_optional_int(15));
    if (end) {
      YARNO_TRY_ASSIGN(std::uint64_t end_ms, cue_time(*end));
      source.cue_end_ms = end_ms;
    }
    item.card_source = std::move(source);
  }
  YARNO_TRY_ASSIGN(item.audio_attachment_id, row.column_optional_text(16));
  YARNO_TRY_ASSIGN(item.image_attachment_id, row.column_optional_text(17));
  YARNO_TRY_ASSIGN(item.image_attachment_alt, row.column_optional_text(18));
  return item;
}

// Stage 0 is new, 1 to 4 learning, 5 to 8 known, and 9 and up burned. The catalogue's known count
// uses srs_stage>=5, so it also includes burned subjects.
std::string subject_knowledge(std::uint8_t stage) {
  if (stage >= 9) return "burned";
  if (stage >= 5) return "known";
  if (stage >= 1) return "learning";
  return "new";
}

Result<BrowseItemPresentation> subject_item(const Statement& row) {
  BrowseItemPresentation item;
  item.source = BrowseSource::Wanikani;
  YARNO_TRY_ASSIGN(std::int64_t subject_id, row.column_int(0));
  item.id = "wanikani-" + std::to_string(subject_id);
  YARNO_TRY_ASSIGN(std::string type, row.column_text(1));
  item.kind = type == "kanji" ? "kanji" : "word";
  YARNO_TRY_ASSIGN(item.characters, row.column_text(2));
  YARNO_TRY_ASSIGN(std::string readings, row.column_text(3));
  YARNO_TRY_ASSIGN(item.readings, text_list(readings));
  // A kana vocabulary subject stored with readings "[]" and characters "すし" gets the reading "すし";
  // blank characters add nothing.
  if (type == "kana_vocabulary" && item.readings.empty() && !text::trim(item.characters).empty())
    item.readings.push_back(item.characters);
  YARNO_TRY_ASSIGN(std::string meanings, row.column_text(4));
  YARNO_TRY_ASSIGN(item.meanings, text_list(meanings));
  YARNO_TRY_ASSIGN(item.srs_stage, optional_u8(row, 5));
  // A null stage counts as 0 for the label, so the item is "new" while srs_stage stays empty.
  item.knowledge = subject_knowledge(item.srs_stage.value_or(0));
  YARNO_TRY_ASSIGN(item.level, optional_u8(row, 6));
  YARNO_TRY_ASSIGN(std::optional<std::string> parts, row.column_optional_text(7));
  // Parts of speech are null when no assignment joined; the list then stays empty instead of
  // failing.
  if (parts) {
    YARNO_TRY_ASSIGN(item.parts_of_speech, text_list(*parts));
  }
  YARNO_TRY_ASSIGN(item.available_at, row.column_optional_text(8));
  YARNO_TRY_ASSIGN(item.passed_at, row.column_optional_text(9));
  YARNO_TRY_ASSIGN(item.burned_at, row.column_optional_text(10));
  YARNO_TRY_ASSIGN(item.synced_at, row.column_optional_text(11));
  return item;
}

// Binds the per-source cap to ?1 of either SQL text and appends one item per row until the query
// runs out. A failing reader returns its error with the earlier rows already appended; callers
// then drop the catalogue.
template <class Read>
Status append_rows(Connection& connection, const char* sql, std::vector<BrowseItemPresentation>& items, Read read) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.bind(1, kMaxBrowseRowsPerSource));
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return {};
    YARNO_TRY_ASSIGN(BrowseItemPresentation item, read(query));
    items.push_back(std::move(item));
  }
}

// Two counts from one single-row query.
Result<std::pair<std::int64_t, std::int64_t>> counts(Connection& connection, const char* sql) {
  // The aggregate query always yields one row; sum() over no rows is null and is read as 0, so an
  // empty source gives (0, 0).
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(std::int64_t all, query.column_int(0));
  YARNO_TRY_ASSIGN(std::optional<std::int64_t> known, query.column_optional_int(1));
  return std::pair{all, known.value_or(0)};
}

}  // namespace

Result<BrowseCatalogPresentation> browse_catalog_for_connection(Connection& connection) {
  BrowseCatalogPresentation catalog;
  YARNO_TRY_ASSIGN(NativeCardCounts native, native_card_counts(connection));
  YARNO_TRY_ASSIGN(auto subjects, counts(connection,
      "SELECT count(*),sum(srs_stage>=5) FROM wanikani_subject_catalog WHERE language_code='ja' "
      "AND subject_type IN ('kanji','vocabulary','kana_vocabulary')"));
  // Totals count every row, including those beyond the cap: 12,000 own cards and 300 subjects give
  // a total of 12,300, with 10,300 items and limited set.
  catalog.total = saturating(native.total, subjects.first);
  catalog.known = saturating(native.known, subjects.second);
  catalog.limited = native.total > kMaxBrowseRowsPerSource || subjects.first > kMaxBrowseRowsPerSource;
  // Reserves exactly what the two capped queries can return.
  catalog.items.reserve(static_cast<std::size_t>(std::min<std::int64_t>(native.total, kMaxBrowseRowsPerSource) +
                                                 std::min(subjects.first, kMaxBrowseRowsPerSource)));
  YARNO_TRY(append_rows(connection, kNativeRows, catalog.items, native_item));
  YARNO_TRY(append_rows(connection, kSubjectRows, catalog.items, subject_item));
  YARNO_TRY_ASSIGN(catalog.decks, native_decks_for_connection(connection));
  return catalog;
}

// Runs the build under the database's connection lock, outside any transaction.
Result<BrowseCatalogPresentation> browse_catalog(Database& database) {
  return database.with_connection([](Connection& connection) { return browse_catalog_for_connection(connection); });
}

}  // namespace yarno::database
