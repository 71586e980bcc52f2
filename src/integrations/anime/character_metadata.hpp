#pragma once
// One character of a provider's character list, as the character catalogue receives it.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace yarno::integrations::anime {

enum class CharacterRole { main, supporting, background, other };

// MAIN, SUPPORTING and BACKGROUND as the provider writes them; anything else is `other`.
CharacterRole character_role_from_provider(std::string_view value);

// "main", "supporting", "background" or "other": the stored role text.
std::string_view character_role_text(CharacterRole role);

// The trimmed text (1 to 128 characters, no control character), else ProviderUnavailable.
Result<std::string> validate_required_text(std::string_view text);

struct CharacterMetadata {
  std::string provider_character_id;  // the provider's numeric id as decimal text
  std::string name;
  std::vector<std::string> alternative_names;
  CharacterRole role = CharacterRole::other;
  friend bool operator==(const CharacterMetadata&, const CharacterMetadata&) = default;
};

}  // namespace yarno::integrations::anime
