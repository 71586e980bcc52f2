#pragma once
// One AniList search result and the small validated values it is made of.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::integrations::anime {

// AniList's media format; `none` stands for an absent or unknown value.
enum class MediaFormat { none, tv, tv_short, movie, special, ova, ona, music };

// "TV", "TV_SHORT", ... as AniList writes them; anything else is `none`.
MediaFormat media_format_from_provider(std::string_view value);

// A present text trimmed (1 to 200 characters, no control character) or none;
// a present text that breaks the rule, blank included, is ProviderUnavailable.
Result<std::optional<std::string>> validate_optional_text(const std::optional<std::string>& text);

// The titles of one medium; the primary title is the English one, else romaji, else native.
struct MediaTitle {
  std::string primary;
  std::optional<std::string> romaji;
  std::optional<std::string> english;
  std::optional<std::string> native;

  // ProviderUnavailable when a title breaks the text rule or all three are absent.
  static Result<MediaTitle> create(std::optional<std::string> romaji, std::optional<std::string> english,
                                   std::optional<std::string> native);
  friend bool operator==(const MediaTitle&, const MediaTitle&) = default;
};

// An absolute https URL of at most 512 bytes without user information, query or fragment,
// kept exactly as it was given.
class CoverImageUrl {
 public:
  static Result<CoverImageUrl> create(std::string_view text);

  const std::string& text() const { return text_; }
  friend bool operator==(const CoverImageUrl&, const CoverImageUrl&) = default;

 private:
  explicit CoverImageUrl(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct MediaCandidate {
  std::string provider_media_id;
  MediaTitle title;
  std::optional<CoverImageUrl> cover_image_url;
  std::optional<std::uint32_t> episode_count;
  MediaFormat format = MediaFormat::none;
};

}  // namespace yarno::integrations::anime
