/*
 * Maps provider role codes to roles and to their stored text, and checks required character text.
 */
#include "integrations/anime/character_metadata.hpp"

#include "core/text.hpp"

namespace yarno::integrations::anime {

// The match is exact and case-sensitive, so "Main" gives other.
CharacterRole character_role_from_provider(std::string_view value) {
  if (value == "MAIN") return CharacterRole::main;
  if (value == "SUPPORTING") return CharacterRole::supporting;
  if (value == "BACKGROUND") return CharacterRole::background;
  return CharacterRole::other;
}

std::string_view character_role_text(CharacterRole role) {
  switch (role) {
    case CharacterRole::main: return "main";
    case CharacterRole::supporting: return "supporting";
    case CharacterRole::background: return "background";
    case CharacterRole::other: break;
  }
  return "other";
}

Result<std::string> validate_required_text(std::string_view text) {
  // UTF-8 is checked on the untrimmed text before trimming. The 128 limit counts Unicode scalars,
  // not bytes, and the trimmed slice is what is returned.
  if (!text::is_valid_utf8(text)) return AppError::ProviderUnavailable;
  std::string_view value = text::trim(text);
  if (value.empty() || text::has_control(value) || text::scalar_count(value) > 128)
    return AppError::ProviderUnavailable;
  return std::string(value);
}

}  // namespace yarno::integrations::anime
