/*
 * Implements PreferenceStore over a shared database handle. The appearance preference and the
 * reading font each have a read, and a save that takes the save time. Every call goes to the
 * database layer.
 */
#pragma once
// Keeps the display preferences in their single-row settings tables of the database.

#include <memory>

#include "app/preferences.hpp"
#include "database/database.hpp"

namespace yarno::app {

class DatabasePreferenceStore final : public PreferenceStore {
 public:
  explicit DatabasePreferenceStore(std::shared_ptr<database::Database> database)
      : database_(std::move(database)) {}

  Result<AppearancePreference> appearance_preference() override;
  Result<AppearancePreference> save_appearance_preference(AppearancePreference value, UtcTime now) override;
  Result<ReadingFont> reading_font() override;
  Result<ReadingFont> save_reading_font(ReadingFont value, UtcTime now) override;

 private:
  // Shared ownership keeps the database alive for as long as the store lives.
  std::shared_ptr<database::Database> database_;
};

}  // namespace yarno::app
