/*
 * Stores and reads the single-row settings tables, each addressed by id=1. The enum settings map
 * to the texts in their StoredTexts array by position, so index i is the enumerator whose value is
 * i, and read_word/save_word run one SELECT or one upsert for each. The review settings, overlay
 * style and FSRS JSON each have their own statements. Those three saves write first and then
 * answer by calling the matching read, so the caller sees what is stored.
 */
#include "database/settings.hpp"

#include <sqlite3.h>

#include <array>
#include <limits>

namespace yarno::database {

namespace {

// Only the specializations below are defined, so text_of or from_stored_text for any other type
// fails to compile.
template <class Setting>
struct StoredTexts;

template <>
struct StoredTexts<ReadingFont> {
  // The array order must match the enum's declaration order, because the position is the stored
  // meaning: Handwriting (3) is "handwriting". Reordering either one silently reinterprets
  // existing rows.
  static constexpr std::array<std::string_view, 4> texts{"rounded", "gothic", "mincho", "handwriting"};
};
template <>
struct StoredTexts<AppearancePreference> {
  static constexpr std::array<std::string_view, 3> texts{"light", "dark", "auto"};
};
template <>
struct StoredTexts<AiExplanationLanguage> {
  static constexpr std::array<std::string_view, 2> texts{"english", "japanese"};
};
template <>
struct StoredTexts<AniListProgressSyncMode> {
  // These are the texts written to anilist_progress_sync_settings.mode, for example Automatic (1)
  // becomes "automatic".
  static constexpr std::array<std::string_view, 3> texts{"ask_first", "automatic", "never"};
};
template <>
struct StoredTexts<OfficialReviewOrdering> {
  static constexpr std::array<std::string_view, 3> texts{"available", "shuffled", "subjectType"};
};

template <class Setting>
std::string_view text_of(Setting value) {
  // The array's at() throws std::out_of_range for a value past the end, such as a ReadingFont cast
  // from 4, instead of writing an unknown text.
  return StoredTexts<Setting>::texts.at(static_cast<std::size_t>(value));
}

// One-word settings share their statements; only the table and column differ.
struct WordSetting {
  // This statement must select exactly one text column, which read_word reads at index 0.
  std::string_view select_sql;
  // This statement binds ?1 to the setting's text and ?2 to the RFC 3339 timestamp. The upsert
  // creates row 1 when it is missing and otherwise overwrites it.
  std::string_view upsert_sql;
};

template <class Setting>
Result<Setting> read_word(Database& database, const WordSetting& setting) {
  return database.with_connection([&](Connection& connection) -> Result<Setting> {
    YARNO_TRY_ASSIGN(Statement statement, connection.prepare(setting.select_sql));
    YARNO_TRY(statement.step_row());
    YARNO_TRY_ASSIGN(std::string text, statement.column_text(0));
    std::optional<Setting> value = from_stored_text<Setting>(text);
    // A stored text outside the array, such as "serif" for the font, is reported as a version
    // problem rather than a database error.
    if (!value) return AppError::UnsupportedDatabaseVersion;
    return *value;
  });
}

template <class Setting>
Result<Setting> save_word(Database& database, const WordSetting& setting, Setting value, UtcTime now) {
  return database.with_connection([&](Connection& connection) -> Result<Setting> {
    YARNO_TRY(connection.execute(setting.upsert_sql, text_of(value), format_rfc3339(now)));
    // This save answers the value it was given and does not read it back, unlike the saves further
    // down.
    return value;
  });
}

constexpr WordSetting kReadingFont{
    "SELECT font FROM reading_font_settings WHERE id=1",
    "INSERT INTO reading_font_settings(id,font,updated_at) VALUES(1,?1,?2) "
    "ON CONFLICT(id) DO UPDATE SET font=excluded.font,updated_at=excluded.updated_at"};
constexpr WordSetting kAppearance{
    "SELECT preference FROM appearance_settings WHERE id=1",
    "INSERT INTO appearance_settings(id,preference,updated_at) VALUES(1,?1,?2) "
    "ON CONFLICT(id) DO UPDATE SET preference=excluded.preference,updated_at=excluded.updated_at"};
constexpr WordSetting kAiLanguage{
    "SELECT language FROM ai_explanation_settings WHERE id=1",
    "INSERT INTO ai_explanation_settings(id,language,updated_at) VALUES(1,?1,?2) "
    "ON CONFLICT(id) DO UPDATE SET language=excluded.language,updated_at=excluded.updated_at"};
constexpr WordSetting kAniListMode{
    "SELECT mode FROM anilist_progress_sync_settings WHERE id=1",
    "INSERT INTO anilist_progress_sync_settings(id,mode,updated_at) VALUES(1,?1,?2) "
    "ON CONFLICT(id) DO UPDATE SET mode=excluded.mode,updated_at=excluded.updated_at"};

// This accepts ASCII digits and letters a-f in either case only; other characters and non-ASCII
// bytes are rejected.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The style is valid only when all four colours pass is_hex_color, so a single bad colour rejects
// the whole style.
bool overlay_style_is_valid(const SubtitleOverlayStyle& style) {
  return is_hex_color(style.known_color) && is_hex_color(style.review_color) &&
         is_hex_color(style.unknown_color) && is_hex_color(style.furigana_color);
}

}  // namespace

std::string_view stored_text(ReadingFont value) { return text_of(value); }
std::string_view stored_text(AppearancePreference value) { return text_of(value); }
std::string_view stored_text(AiExplanationLanguage value) { return text_of(value); }
std::string_view stored_text(AniListProgressSyncMode value) { return text_of(value); }
std::string_view stored_text(OfficialReviewOrdering value) { return text_of(value); }

template <class Setting>
std::optional<Setting> from_stored_text(std::string_view text) {
  const auto& texts = StoredTexts<Setting>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The match is a case-sensitive linear search over at most four entries: "dark" maps to Dark
    // (1), but "Dark" gives nothing.
    if (texts[i] == text) return static_cast<Setting>(i);
  }
  return std::nullopt;
}

// Each StoredTexts type needs a line here, or callers in other files fail to link.
template std::optional<ReadingFont> from_stored_text<ReadingFont>(std::string_view);
template std::optional<AppearancePreference> from_stored_text<AppearancePreference>(std::string_view);
template std::optional<AiExplanationLanguage> from_stored_text<AiExplanationLanguage>(std::string_view);
template std::optional<AniListProgressSyncMode> from_stored_text<AniListProgressSyncMode>(std::string_view);
template std::optional<OfficialReviewOrdering> from_stored_text<OfficialReviewOrdering>(std::string_view);

bool is_hex_color(std::string_view text) {
  // For example, "#1a2B3c" passes, "#12345" fails on length and "1234567" fails on the missing
  // number sign.
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

Result<ReadingFont> reading_font(Database& database) { return read_word<ReadingFont>(database, kReadingFont); }
Result<ReadingFont> save_reading_font(Database& database, ReadingFont font, UtcTime now) {
  return save_word(database, kReadingFont, font, now);
}

Result<AppearancePreference> appearance_preference(Database& database) {
  return read_word<AppearancePreference>(database, kAppearance);
}
Result<AppearancePreference> save_appearance_preference(Database& database, AppearancePreference preference,
                                                        UtcTime now) {
  return save_word(database, kAppearance, preference, now);
}

Result<AiExplanationLanguage> ai_explanation_language(Database& database) {
  return read_word<AiExplanationLanguage>(database, kAiLanguage);
}
Result<AiExplanationLanguage> save_ai_explanation_language(Database& database, AiExplanationLanguage language,
                                                           UtcTime now) {
  return save_word(database, kAiLanguage, language, now);
}

Result<AniListProgressSyncMode> anilist_progress_sync_mode(Database& database) {
  return read_word<AniListProgressSyncMode>(database, kAniListMode);
}
Result<AniListProgressSyncMode> save_anilist_progress_sync_mode(Database& database, AniListProgressSyncMode mode,
                                                                UtcTime now) {
  return save_word(database, kAniListMode, mode, now);
}

Result<OfficialReviewSettings> official_review_settings(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<OfficialReviewSettings> {
    YARNO_TRY_ASSIGN(Statement statement,
                     connection.prepare("SELECT batch_size,ordering,pronunciation_audio_enabled "
                                        "FROM official_review_settings WHERE id=1"));
    YARNO_TRY(statement.step_row());
    YARNO_TRY_ASSIGN(std::string ordering_text, statement.column_text(1));
    YARNO_TRY_ASSIGN(std::int64_t batch_size, statement.column_int(0));
    YARNO_TRY_ASSIGN(std::int64_t audio, statement.column_int(2));
    std::optional<OfficialReviewOrdering> ordering = from_stored_text<OfficialReviewOrdering>(ordering_text);
    // An ordering text outside the three known texts is reported as a type mismatch at column 1,
    // not as an unsupported version.
    if (!ordering) return AppError::database(SQLITE_MISMATCH, "invalid column type text at index 1, name ordering");
    // The stored batch size is only range-checked against uint32 here. The 1..100 rule is enforced
    // on save only.
    if (batch_size < 0 || batch_size > std::numeric_limits<std::uint32_t>::max()) {
      return AppError::database(SQLITE_MISMATCH, "batch_size out of range for an unsigned 32-bit integer");
    }
    // Any nonzero audio value counts as enabled.
    return OfficialReviewSettings{static_cast<std::uint32_t>(batch_size), *ordering, audio != 0};
  });
}

Result<OfficialReviewSettings> save_official_review_settings(Database& database,
                                                             const OfficialReviewSettings& settings, UtcTime now) {
  // The check runs before the connection is taken, so an invalid size leaves the row untouched.
  // batch_size is unsigned, so "< 1" only catches 0.
  if (settings.batch_size < 1 || settings.batch_size > 100) return AppError::InvalidOfficialReviewSettings;
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    // This is an UPDATE rather than an upsert, so it writes nothing unless row 1 already exists.
    YARNO_TRY(connection.execute(
        "UPDATE official_review_settings SET batch_size=?1,ordering=?2,pronunciation_audio_enabled=?3,updated_at=?4 "
        "WHERE id=1",
        settings.batch_size, stored_text(settings.ordering), settings.pronunciation_audio_enabled ? 1 : 0,
        format_rfc3339(now)));
    return {};
  }));
  // The read-back runs in its own with_connection call, so it reports the row as stored at that
  // moment.
  return official_review_settings(database);
}

Result<SubtitleOverlayStyle> subtitle_overlay_style(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<SubtitleOverlayStyle> {
    YARNO_TRY_ASSIGN(Statement statement,
                     connection.prepare("SELECT known_color,review_color,unknown_color,furigana_color "
                                        "FROM subtitle_overlay_settings WHERE id=1"));
    YARNO_TRY(statement.step_row());
    SubtitleOverlayStyle style;
    YARNO_TRY_ASSIGN(style.known_color, statement.column_text(0));
    YARNO_TRY_ASSIGN(style.review_color, statement.column_text(1));
    YARNO_TRY_ASSIGN(style.unknown_color, statement.column_text(2));
    YARNO_TRY_ASSIGN(style.furigana_color, statement.column_text(3));
    // Colours are checked on read as well, and a malformed stored colour is reported as an
    // unsupported database version.
    if (!overlay_style_is_valid(style)) return AppError::UnsupportedDatabaseVersion;
    return style;
  });
}

Result<SubtitleOverlayStyle> save_subtitle_overlay_style(Database& database, const SubtitleOverlayStyle& style,
                                                         UtcTime now) {
  // The style is validated before the connection is taken, so a bad colour writes nothing.
  if (!overlay_style_is_valid(style)) return AppError::InvalidImport;
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    YARNO_TRY(connection.execute(
        "INSERT INTO subtitle_overlay_settings(id,known_color,review_color,unknown_color,furigana_color,updated_at) "
        "VALUES(1,?1,?2,?3,?4,?5) ON CONFLICT(id) DO UPDATE SET known_color=excluded.known_color,"
        "review_color=excluded.review_color,unknown_color=excluded.unknown_color,"
        "furigana_color=excluded.furigana_color,updated_at=excluded.updated_at",
        style.known_color, style.review_color, style.unknown_color, style.furigana_color, format_rfc3339(now)));
    return {};
  }));
  return subtitle_overlay_style(database);
}

// This runs on the caller's connection without taking its own, so it can be used inside a
// transaction the caller already holds.
Result<std::string> fsrs_parameters_json_tx(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement statement, connection.prepare("SELECT parameters_json FROM fsrs_settings WHERE id=1"));
  YARNO_TRY(statement.step_row());
  return statement.column_text(0);
}

Result<std::string> fsrs_parameters_json(Database& database) {
  return database.with_connection([](Connection& connection) { return fsrs_parameters_json_tx(connection); });
}

// The text is stored without parsing. The caller is expected to pass already validated JSON, and
// the answer is the text read back afterwards.
Result<std::string> save_fsrs_parameters_json(Database& database, std::string_view parameters_json, UtcTime now) {
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    YARNO_TRY(connection.execute("UPDATE fsrs_settings SET parameters_json=?1,updated_at=?2 WHERE id=1",
                                 parameters_json, format_rfc3339(now)));
    return {};
  }));
  return fsrs_parameters_json(database);
}

}  // namespace yarno::database
