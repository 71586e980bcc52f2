/*
 * Maps the two preference enums to and from their texts, decodes them from command arguments, and
 * keeps them in memory behind a mutex. Argument decoding finds the text's index in
 * kAppearanceTexts or kReadingFontTexts and casts that index to the enum. For that reason, the
 * order of the texts must match the order of the enum values.
 */
#include "app/preferences.hpp"

namespace yarno::app {

namespace {

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return i;
  }
  return std::nullopt;
}

template <std::size_t N>
std::string expected_list(const std::array<std::string_view, N>& texts) {
  std::string list = "expected one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) list += ", ";
    list += "`" + std::string(texts[i]) + "`";
  }
  return list;
}

// Two forms name a value: a plain string, or an object whose single key maps to null. For example,
// {"dark": null} gives index 1 against the appearance texts, while {"dark": 1} is an invalid type.
template <std::size_t N>
Result<std::size_t, std::string> decode_unit(const Json& value, const std::array<std::string_view, N>& texts) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = &value.begin().key();
  }
  if (name == nullptr) return fail("invalid type: " + std::string(value.type_name()) + ", " + expected_list(texts));
  if (auto index = index_of(texts, *name)) return *index;
  // Matching is exact, so "Dark" is an unknown variant.
  return fail("unknown variant `" + *name + "`, " + expected_list(texts));
}

}  // namespace

std::string_view to_text(AppearancePreference value) { return database::stored_text(value); }
std::string_view to_text(ReadingFont value) { return database::stored_text(value); }

std::optional<AppearancePreference> appearance_from_text(std::string_view text) {
  return database::from_stored_text<AppearancePreference>(text);
}

std::optional<ReadingFont> reading_font_from_text(std::string_view text) {
  return database::from_stored_text<ReadingFont>(text);
}

Result<AppearancePreference, std::string> decode_appearance(const Json& value) {
  YARNO_TRY_ASSIGN(std::size_t index, decode_unit(value, kAppearanceTexts));
  return static_cast<AppearancePreference>(index);
}

Result<ReadingFont, std::string> decode_reading_font(const Json& value) {
  YARNO_TRY_ASSIGN(std::size_t index, decode_unit(value, kReadingFontTexts));
  return static_cast<ReadingFont>(index);
}

Result<AppearancePreference> InMemoryPreferenceStore::appearance_preference() {
  // Every member access locks the mutex, so reads and saves from several threads see whole values.
  std::lock_guard lock(mutex_);
  return appearance_;
}

Result<AppearancePreference> InMemoryPreferenceStore::save_appearance_preference(AppearancePreference value,
                                                                                 UtcTime now) {
  std::lock_guard lock(mutex_);
  appearance_ = value;
  // The time is stored alongside the value and read back only through the updated_at accessors,
  // which stay empty until the first save.
  appearance_updated_at_ = now;
  return value;
}

Result<ReadingFont> InMemoryPreferenceStore::reading_font() {
  std::lock_guard lock(mutex_);
  return font_;
}

Result<ReadingFont> InMemoryPreferenceStore::save_reading_font(ReadingFont value, UtcTime now) {
  std::lock_guard lock(mutex_);
  font_ = value;
  font_updated_at_ = now;
  return value;
}

std::optional<UtcTime> InMemoryPreferenceStore::appearance_updated_at() const {
  std::lock_guard lock(mutex_);
  return appearance_updated_at_;
}

std::optional<UtcTime> InMemoryPreferenceStore::reading_font_updated_at() const {
  std::lock_guard lock(mutex_);
  return font_updated_at_;
}

}  // namespace yarno::app
