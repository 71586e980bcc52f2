#pragma once
// Which note field feeds which card field: automatically from the field names, or from the
// mapping the user chose; one note at a time into a card.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/anki/records.hpp"

namespace yarno::integrations::anki {

using FieldNames = std::span<const std::string>;
using Candidates = std::span<const std::string_view>;

inline constexpr std::string_view kFirstFieldLabel = "First field";
inline constexpr std::string_view kSecondFieldLabel = "Second field";
inline constexpr std::string_view kDefaultDeckName = "Anki package";

// Same length and equal after folding ASCII letters to one case.
bool field_name_matches(std::string_view a, std::string_view b);

// For each candidate in order, the first name that matches it (in the name's own spelling).
std::optional<std::string> mapped_field_name(FieldNames names, Candidates candidates);

// The automatic mapping shown before the user chooses one, over the field names of every
// note type.
AnkiPackageMapping mapping_summary(FieldNames all_field_names);

// The user's mapping must name fields the package has; "invalid import" otherwise.
Status validate_selected_mapping(FieldNames distinct_field_names, const AnkiPackageMapping& mapping);

// One note as a card, or the reason the note is skipped: an empty prompt or meaning, a mapped
// field its note type lacks, or a selected field over the card limit. A control character in a
// selected field fails the whole read with "invalid import".
struct MappedNote {
  std::optional<AnkiPackageCard> card;
  std::optional<AnkiSkipReason> skipped;
};
Result<MappedNote> mapped_card(FieldNames note_type_fields, std::span<const std::string_view> field_texts,
                               std::uint32_t position, const std::optional<AnkiPackageMapping>& mapping);

// A sentence for the preview: why notes were skipped.
const char* skip_reason_text(AnkiSkipReason reason);

// The name shown for an import, from every deck of the package by deck id.
std::string preview_deck_name(const std::map<std::int64_t, std::string>& decks);

}  // namespace yarno::integrations::anki
