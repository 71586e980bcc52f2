#pragma once
// The two display preferences that outlive the process: the interface's colour theme and
// the typeface of Japanese text. Values, their texts and strict argument decoding; where
// they are kept is behind PreferenceStore.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "database/settings.hpp"

namespace yarno::app {

// The values are the settings rows' own; their JSON texts are the stored texts.
using AppearancePreference = database::AppearancePreference;
using ReadingFont = database::ReadingFont;

inline constexpr std::array<std::string_view, 3> kAppearanceTexts = {"light", "dark", "auto"};
inline constexpr std::array<std::string_view, 4> kReadingFontTexts = {"rounded", "gothic", "mincho",
                                                                      "handwriting"};

std::string_view to_text(AppearancePreference value);
std::string_view to_text(ReadingFont value);
// Exact, case-sensitive match of the stored or serialised text.
std::optional<AppearancePreference> appearance_from_text(std::string_view text);
std::optional<ReadingFont> reading_font_from_text(std::string_view text);

// Argument decoding of a unit value: a JSON string equal to one of the texts, or the
// one-key object form {"dark": null}. The error names the expected values.
Result<AppearancePreference, std::string> decode_appearance(const Json& value);
Result<ReadingFont, std::string> decode_reading_font(const Json& value);

// Where the preferences are kept. Reads fail when the stored text is outside the value set;
// saves write the value and the time in one step and give back the value they were handed.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual Result<AppearancePreference> appearance_preference() = 0;
  virtual Result<AppearancePreference> save_appearance_preference(AppearancePreference value,
                                                                  UtcTime now) = 0;
  virtual Result<ReadingFont> reading_font() = 0;
  virtual Result<ReadingFont> save_reading_font(ReadingFont value, UtcTime now) = 0;
};

// Kept in memory, starting from the fresh-database values "auto" and "rounded".
class InMemoryPreferenceStore final : public PreferenceStore {
 public:
  Result<AppearancePreference> appearance_preference() override;
  Result<AppearancePreference> save_appearance_preference(AppearancePreference value, UtcTime now) override;
  Result<ReadingFont> reading_font() override;
  Result<ReadingFont> save_reading_font(ReadingFont value, UtcTime now) override;

  std::optional<UtcTime> appearance_updated_at() const;
  std::optional<UtcTime> reading_font_updated_at() const;

 private:
  mutable std::mutex mutex_;
  AppearancePreference appearance_ = AppearancePreference::Auto;
  ReadingFont font_ = ReadingFont::Rounded;
  std::optional<UtcTime> appearance_updated_at_;
  std::optional<UtcTime> font_updated_at_;
};

}  // namespace yarno::app
