/*
 * Builds the help shown after a wrong official answer from the attempt's assignment row, and
 * parses the JSON lists that the sync stores. incorrect_official_help reads one joined row and
 * converts each stored column. It then picks the meaning or reading mnemonic and hint by question
 * and adds the character image. A list that fails to parse fails the whole help; no partial help
 * is returned.
 */
#include "database/official_help.hpp"

#include "core/json.hpp"
#include "database/wanikani_character_images.hpp"

namespace yarno::database {

namespace provider = integrations::wanikani::provider;

Result<std::vector<std::string>> read_official_text_list(std::string_view stored) {
  auto value = json::parse_strict(stored);
  // Both a parse failure and a non-array top level give ProviderUnavailable. For example,
  // ["noun","verb"] gives two strings, while ["noun",1] fails on its second element and returns no
  // list at all.
  if (!value.ok() || !value->is_array()) return AppError::ProviderUnavailable;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return AppError::ProviderUnavailable;
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<provider::Segments> official_text_segments(std::string_view stored, const std::optional<std::string>& plain) {
  YARNO_TRY_ASSIGN(provider::Segments segments, provider::read_segments(stored));
  // An error from read_segments is returned before the plain-text fallback is tried.
  if (!segments.empty()) return segments;
  if (plain && !plain->empty()) return provider::Segments{{"text", *plain}};
  return segments;
}

Result<IncorrectHelp> incorrect_official_help(Connection& connection, std::string_view attempt_uid,
                                              std::string_view question, std::vector<std::string> meanings,
                                              const std::vector<std::string>& readings) {
  YARNO_TRY_ASSIGN(Statement row, connection.prepare(
      "SELECT a.level,a.subject_type,a.parts_of_speech,a.meaning_mnemonic,a.reading_mnemonic,a.reading_groups,"
      "a.meaning_mnemonic_segments,a.reading_mnemonic_segments,a.meaning_hint_segments,a.reading_hint_segments "
      "FROM review_attempts r JOIN wanikani_assignments a ON a.uid=r.subject_uid AND a.source='official' "
      "WHERE r.uid=?1 AND r.owner='wanikani'"));
  YARNO_TRY(row.bind_all(attempt_uid));
  YARNO_TRY(row.step_row());
  YARNO_TRY_ASSIGN(std::int64_t level, row.column_int(0));
  // The range check keeps the cast to uint8_t exact. A stored 300 becomes the SQLITE_MISMATCH
  // error instead of wrapping to 44.
  if (level < 0 || level > 255) return AppError::database(20 /* SQLITE_MISMATCH */, "stored level out of range");
  IncorrectHelp help;
  help.level = static_cast<std::uint8_t>(level);
  YARNO_TRY_ASSIGN(help.subject_type, row.column_text(1));
  YARNO_TRY_ASSIGN(std::string parts_of_speech, row.column_text(2));
  YARNO_TRY_ASSIGN(std::string meaning_mnemonic, row.column_text(3));
  YARNO_TRY_ASSIGN(std::optional<std::string> reading_mnemonic, row.column_optional_text(4));
  YARNO_TRY_ASSIGN(std::string groups, row.column_text(5));
  YARNO_TRY_ASSIGN(std::string meaning_segments, row.column_text(6));
  YARNO_TRY_ASSIGN(std::string reading_segments, row.column_text(7));
  YARNO_TRY_ASSIGN(std::string meaning_hint, row.column_text(8));
  YARNO_TRY_ASSIGN(std::string reading_hint, row.column_text(9));

  help.question = std::string(question);
  YARNO_TRY_ASSIGN(help.parts_of_speech, read_official_text_list(parts_of_speech));
  help.meanings = std::move(meanings);
  YARNO_TRY_ASSIGN(help.reading_groups, provider::read_reading_groups(groups));
  // If the stored groups are empty, the caller's accepted readings fill one "accepted" group. If
  // there are no readings either, the groups stay empty.
  if (help.reading_groups.empty() && !readings.empty())
    help.reading_groups.push_back({"accepted", "Accepted", readings});
  // Only "meaning" selects the meaning fields; any other question text gets the reading ones.
  if (question == "meaning") {
    YARNO_TRY_ASSIGN(help.mnemonic, official_text_segments(meaning_segments, meaning_mnemonic));
    // The meaning hint has no plain-text fallback, and the reading hint is parsed directly. Either
    // hint can therefore come out empty.
    YARNO_TRY_ASSIGN(help.hint, official_text_segments(meaning_hint, std::nullopt));
  } else {
    YARNO_TRY_ASSIGN(help.mnemonic, official_text_segments(reading_segments, reading_mnemonic));
    YARNO_TRY_ASSIGN(help.hint, provider::read_segments(reading_hint));
  }
  YARNO_TRY_ASSIGN(help.character_image, official_character_image_tx(connection, attempt_uid));
  return help;
}

}  // namespace yarno::database
