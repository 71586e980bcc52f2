#pragma once
// The provider media snapshot: a JSON copy of what the provider said about one medium, stored
// once per provider medium. Written strictly in one fixed key order; read back tolerantly, so a
// damaged or foreign text only leaves the page without format, episode count or cover.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "integrations/anime/media_candidate.hpp"

namespace yarno::integrations::anime {

inline constexpr std::size_t kMaxSnapshotBytes = 32768;

// The label a snapshot stores for a format ("TV short", "Movie", ...); none for none.
std::optional<std::string> media_format_label(MediaFormat format);

// The details of one medium as the AniList integration decodes them.
struct MediaDetails {
  MediaTitle title;
  MediaFormat format = MediaFormat::none;
  std::optional<std::uint32_t> episode_count;
  std::optional<CoverImageUrl> cover_image_url;
  std::optional<std::string> description;
  std::vector<std::string> genres;
  std::optional<std::uint32_t> average_score;
  std::optional<std::uint32_t> season_year;
  std::optional<std::uint32_t> duration_minutes;
  std::optional<std::string> status;
  // The provider's id of the medium, as decimal text.
  std::string provider_media_id;
};

struct ProviderMediaSnapshotTitle {
  std::optional<std::string> primary;
  std::optional<std::string> romaji;
  std::optional<std::string> english;
  std::optional<std::string> native;

  static ProviderMediaSnapshotTitle from_media_title(const MediaTitle& title);
  friend bool operator==(const ProviderMediaSnapshotTitle&, const ProviderMediaSnapshotTitle&) = default;
};

// What pages need of a stored snapshot; every field is absent when the text is unreadable.
struct ProviderMediaSnapshotSummary {
  std::optional<std::string> format;
  std::optional<std::uint32_t> episode_count;
  std::optional<std::string> cover_image_url;
  friend bool operator==(const ProviderMediaSnapshotSummary&, const ProviderMediaSnapshotSummary&) = default;
};

// Decides whether a stored cover address may be shown.
using CoverImageCheck = std::function<bool(std::string_view)>;

struct ProviderMediaSnapshot {
  ProviderMediaSnapshotTitle title;
  std::optional<std::string> format;
  std::optional<std::uint32_t> episodes;
  std::optional<std::string> cover_image_url;
  std::optional<std::string> description;
  std::vector<std::string> genres;
  std::optional<std::uint32_t> average_score;
  std::optional<std::uint32_t> season_year;
  std::optional<std::uint32_t> duration_minutes;
  std::optional<std::string> status;

  // For import proposals: titles, format, episode count and cover only.
  static ProviderMediaSnapshot from_media_fields(const MediaTitle& title, MediaFormat format,
                                                 std::optional<std::uint32_t> episode_count,
                                                 const std::optional<CoverImageUrl>& cover_image_url);
  static ProviderMediaSnapshot from_media_details(const MediaDetails& details);

  // Compact JSON in the fixed key order; fails (ProviderUnavailable) only for text that is not
  // UTF-8 and so cannot be written.
  Result<std::string> to_json() const;

  // Reads a stored text back; never fails. Keys outside the format are skipped, missing keys
  // take their defaults; a syntax error, a wrong type, a repeated key or trailing data gives
  // nothing.
  static std::optional<ProviderMediaSnapshot> from_json(std::string_view text);

  // The summary of a stored text; the cover is kept only when `cover_check` is given and
  // accepts it, the episode count only when it lies in 1..100000.
  static ProviderMediaSnapshotSummary summary_from_json(const std::optional<std::string>& text,
                                                        const CoverImageCheck& cover_check);

  friend bool operator==(const ProviderMediaSnapshot&, const ProviderMediaSnapshot&) = default;
};

}  // namespace yarno::integrations::anime
