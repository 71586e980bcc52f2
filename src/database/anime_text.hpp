#pragma once
// The text rules every anime store operation applies to titles, provider keys and ids,
// episode numbers and kinds, snapshot JSON and character aliases. Each rule answers the
// accepted text (trimmed where it says so) or "invalid import".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "integrations/anime/provider_snapshot.hpp"

namespace yarno::database {

// The only study language the library stores.
std::string_view default_study_language_code();

inline constexpr std::size_t kMaxSeriesTitleScalars = 200;
inline constexpr std::size_t kMaxCharacterTextScalars = 128;

// Trimmed, not empty, at most `max_scalars` characters, no control character.
Result<std::string> validated_anime_text(std::string_view text, std::size_t max_scalars);
// Trimmed, 1 to 32 bytes of a-z, 0-9 and "_".
Result<std::string> validated_provider_key(std::string_view text);
// Untrimmed, 1 to 128 bytes from space to "~".
Result<std::string> validated_provider_id(std::string_view text);
// Trimmed canonical episode number: "0", "12", "12.5"; never "012", "12.", "12.0".
Result<std::string> validated_episode_number(std::string_view text);
// Exactly "regular", "special" or "movie".
Result<std::string> validated_episode_kind(std::string_view text);
// 2 to 32,768 bytes holding one complete JSON value; kept byte for byte.
Result<std::string> validated_provider_snapshot(std::string_view text);

// The comparison form of a name: NFKC, full lower case, every character that is neither
// alphabetic nor numeric turned into a space, white space runs collapsed. May be empty.
std::string normalized_anime_alias(std::string_view text);

// The page summary of a stored snapshot; covers are shown only for "anilist" snapshots on
// AniList's image host.
integrations::anime::ProviderMediaSnapshotSummary provider_media_snapshot_summary(
    const std::optional<std::string>& provider_key, const std::optional<std::string>& snapshot_json);

}  // namespace yarno::database
