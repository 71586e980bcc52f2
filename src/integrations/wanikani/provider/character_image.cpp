/*
 * Picks at most one SVG address from a subject's character_images value. An entry survives only if
 * its content type is exactly the SVG type and its address passes the pronunciation file-host
 * rule. Among the survivors, the first with inline styles wins; failing that, the first one seen.
 */
#include "integrations/wanikani/provider/character_image.hpp"

#include "integrations/wanikani/provider/pronunciation.hpp"
#include "integrations/wanikani/provider/values.hpp"

namespace yarno::integrations::wanikani::provider {

namespace {

// True for `metadata.inline_styles: true`; anything else counts as an SVG that needs the
// outside stylesheet.
bool has_inline_styles(const Json& entry) {
  // A missing metadata object, a missing key or a non-boolean value all count as no inline styles.
  const Json* metadata = member(entry, "metadata");
  const Json* inline_styles = metadata ? member(*metadata, "inline_styles") : nullptr;
  return inline_styles && inline_styles->is_boolean() && inline_styles->get<bool>();
}

}  // namespace

Result<std::optional<CharacterImage>> preferred_character_image(const Json* value) {
  if (!value || value->is_null()) return std::optional<CharacterImage>();
  // A list over the limit fails the whole value instead of being trimmed.
  if (!value->is_array() || value->size() > kMaxCharacterImages) return AppError::ProviderUnavailable;
  std::optional<CharacterImage> best;
  bool best_inline = false;
  for (const Json& entry : *value) {
    const Json* content_type = member(entry, "content_type");
    if (!content_type || !content_type->is_string() ||
        content_type->get_ref<const std::string&>() != kCharacterImageType)
      continue;
    const Json* url = member(entry, "url");
    if (!url || !url->is_string()) continue;
    const std::string& address = url->get_ref<const std::string&>();
    // The images come from the same file hosts as the recordings.
    if (!validate_pronunciation_url(address).ok()) continue;
    const bool inline_styles = has_inline_styles(entry);
    // A later entry replaces best only when it has inline styles and best lacks them. For [plain,
    // inline, inline], the second entry is kept.
    if (!best || (inline_styles && !best_inline)) {
      best = CharacterImage{address, std::string(kCharacterImageType)};
      best_inline = inline_styles;
    }
  }
  return best;
}

}  // namespace yarno::integrations::wanikani::provider
