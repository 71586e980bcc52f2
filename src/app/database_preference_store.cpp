#include "app/database_preference_store.hpp"

#include <sqlite3.h>

namespace yarno::app {

namespace {

// Reads the one text column of a single-row settings table; a missing row is a database
// error, a text outside the value set an unsupported database version.
template <class T>
Result<T> read_setting(database::Database& db, const char* sql,
                       std::optional<T> (*from_text)(std::string_view)) {
  return db.with_connection([&](database::Connection& connection) -> Result<T> {
    YARNO_TRY_ASSIGN(auto statement, connection.prepare(sql));
    YARNO_TRY_ASSIGN(bool row, statement.step());
    if (!row) return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
    YARNO_TRY_ASSIGN(std::string text, statement.column_text(0));
    if (auto value = from_text(text)) return *value;
    return AppError::UnsupportedDatabaseVersion;
  });
}

template <class T>
Result<T> save_setting(database::Database& db, const char* sql, T value, UtcTime now) {
  return db.with_connection([&](database::Connection& connection) -> Result<T> {
    YARNO_TRY(connection.execute(sql, std::string(to_text(value)), format_rfc3339(now)));
    return value;
  });
}

}  // namespace

Result<AppearancePreference> DatabasePreferenceStore::appearance_preference() {
  return read_setting<AppearancePreference>(*database_, "SELECT preference FROM appearance_settings WHERE id=1",
                                            appearance_from_text);
}

Result<AppearancePreference> DatabasePreferenceStore::save_appearance_preference(AppearancePreference value,
                                                                                 UtcTime now) {
  return save_setting(*database_,
                      "INSERT INTO appearance_settings(id, preference, updated_at) VALUES (1, ?1, ?2) "
                      "ON CONFLICT(id) DO UPDATE SET preference=excluded.preference, updated_at=excluded.updated_at",
                      value, now);
}

Result<ReadingFont> DatabasePreferenceStore::reading_font() {
  return read_setting<ReadingFont>(*database_, "SELECT font FROM reading_font_settings WHERE id=1",
                                   reading_font_from_text);
}

Result<ReadingFont> DatabasePreferenceStore::save_reading_font(ReadingFont value, UtcTime now) {
  return save_setting(*database_,
                      "INSERT INTO reading_font_settings(id, font, updated_at) VALUES (1, ?1, ?2) "
                      "ON CONFLICT(id) DO UPDATE SET font=excluded.font, updated_at=excluded.updated_at",
                      value, now);
}

}  // namespace yarno::app
