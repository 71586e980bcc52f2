/*
 * Forwards each PreferenceStore read and save to the matching database settings function on the
 * held database, and returns that function's Result unchanged. Each save passes the caller's
 * timestamp through.
 */
#include "app/database_preference_store.hpp"

#include "database/settings.hpp"

namespace yarno::app {

Result<AppearancePreference> DatabasePreferenceStore::appearance_preference() {
  // Dereferences database_ without checking it, so the store must be built with a non-null
  // database.
  return database::appearance_preference(*database_);
}

Result<AppearancePreference> DatabasePreferenceStore::save_appearance_preference(AppearancePreference value,
                                                                                 UtcTime now) {
  return database::save_appearance_preference(*database_, value, now);
}

Result<ReadingFont> DatabasePreferenceStore::reading_font() { return database::reading_font(*database_); }

Result<ReadingFont> DatabasePreferenceStore::save_reading_font(ReadingFont value, UtcTime now) {
  return database::save_reading_font(*database_, value, now);
}

}  // namespace yarno::app
