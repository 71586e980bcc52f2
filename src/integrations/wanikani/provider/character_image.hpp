#pragma once
// The picture kept for a radical that has no characters: WaniKani draws such radicals only as
// images. Only an SVG from WaniKani's file hosts is kept, and only its address here; the
// bytes are downloaded after the sync is stored.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::wanikani::provider {

inline constexpr std::string_view kCharacterImageType = "image/svg+xml";
inline constexpr std::size_t kMaxCharacterImages = 32;
// WaniKani's radical SVGs are a few kilobytes.
inline constexpr std::size_t kMaxCharacterImageBytes = 256 * 1024;

struct CharacterImage {
  std::string url;
  std::string content_type;  // always kCharacterImageType

  friend bool operator==(const CharacterImage&, const CharacterImage&) = default;
};

// The SVG of `character_images` to keep: one with inline styles first (an <img> loads no
// outside stylesheet), else any SVG; the first listed among equals. Entries of another type,
// or whose address breaks the file-host rule (see validate_pronunciation_url), are passed
// over. None for an absent or null value, or when no entry qualifies; "provider unavailable"
// for a value that is neither an array nor null, or holds more than 32 entries.
Result<std::optional<CharacterImage>> preferred_character_image(const Json* value);

}  // namespace yarno::integrations::wanikani::provider
