#pragma once
// The character catalogue of an imported series: replaced as a whole from the provider's list,
// with per-character aliases that are unique within the series, and a short summary list for
// the episode pages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "integrations/anime/character_metadata.hpp"

namespace yarno::database {

struct AnimeCharacterRecord {
  std::string uid;
  std::string series_uid;
  std::string display_name;
  std::string provider_role;
  std::vector<std::string> aliases;
  friend bool operator==(const AnimeCharacterRecord&, const AnimeCharacterRecord&) = default;
};

struct AnimeSeriesCharacterSummaryRecord {
  std::string display_name;
  std::optional<std::string> provider_role;
  friend bool operator==(const AnimeSeriesCharacterSummaryRecord&, const AnimeSeriesCharacterSummaryRecord&) = default;
};

inline constexpr std::size_t kMaxCatalogCharacters = 100;
inline constexpr std::size_t kMaxAliasesPerCharacter = 32;
inline constexpr std::size_t kMaxCharacterSummaries = 8;

// Each character's aliases, in input order: its name and alternative names as written and the
// longer words of their comparison forms, keeping only forms no other character of the list
// holds, at most 32 per character. A name or alternative name that breaks the text rule fails
// with "invalid import". Pure.
Result<std::vector<std::vector<std::string>>> derive_character_aliases(
    const std::vector<integrations::anime::CharacterMetadata>& characters);

// Replaces the series' characters, their provider links and all their aliases in one
// transaction. The series must hold an active confirmed link to this provider entry. A character
// whose name equals an earlier one's without regard to ASCII case is left out.
Result<std::vector<AnimeCharacterRecord>> refresh_anime_character_catalog(
    Database& database, std::string_view series_uid, std::string_view provider_key,
    std::string_view provider_media_id, const std::vector<integrations::anime::CharacterMetadata>& characters,
    UtcTime now);

// At most eight characters of the series, main characters first, then supporting and
// background ones, each rank by name without regard to ASCII case. The caller holds the lock.
Result<std::vector<AnimeSeriesCharacterSummaryRecord>> anime_series_character_summaries(Connection& connection,
                                                                                       std::string_view series_uid);

}  // namespace yarno::database
