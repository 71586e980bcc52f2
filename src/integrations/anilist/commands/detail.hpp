#pragma once
// The anime detail page of an AniList entry the library has linked: the reply record with
// its own character entry (not the episode page's one of the same name), and the guard that
// keeps one request per kind and media id in flight.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/sync.hpp"
#include "integrations/anime/character_metadata.hpp"
#include "integrations/anime/provider_snapshot.hpp"

namespace yarno::integrations::anilist::commands {

using DetailRequests = Poisonable<std::set<std::string>>;

// Holds the key "<kind>:<media id>" in the shared set for as long as it lives.
class AnimeDetailRequestGuard {
 public:
  // "series" or "media" with the media id exactly as received. Busy ("local operation busy")
  // when the key is already held or the set is unusable.
  static Result<AnimeDetailRequestGuard> acquire(std::shared_ptr<DetailRequests> requests, std::string_view kind,
                                                std::string_view provider_media_id);
  AnimeDetailRequestGuard(AnimeDetailRequestGuard&& other) noexcept;
  AnimeDetailRequestGuard& operator=(AnimeDetailRequestGuard&&) = delete;
  AnimeDetailRequestGuard(const AnimeDetailRequestGuard&) = delete;
  ~AnimeDetailRequestGuard();

 private:
  AnimeDetailRequestGuard(std::shared_ptr<DetailRequests> requests, std::string key)
      : requests_(std::move(requests)), key_(std::move(key)) {}
  std::shared_ptr<DetailRequests> requests_;
  std::string key_;
};

struct AnimeSeriesCharacterSummaryPresentation {
  std::string display_name;
  std::optional<std::string> provider_role;
};

struct AnimeSeriesDetailPresentation {
  std::string provider_media_id;
  std::string title;
  std::optional<std::string> format;
  std::optional<std::uint32_t> episode_count;
  std::optional<std::string> cover_image_url;
  std::optional<std::string> description;
  std::vector<std::string> genres;
  std::optional<std::uint32_t> average_score;
  std::optional<std::uint32_t> season_year;
  std::optional<std::uint32_t> duration_minutes;
  std::optional<std::string> status;
  std::vector<AnimeSeriesCharacterSummaryPresentation> characters;

  // Every key always written, absent values as null, in the page's fixed order.
  Json to_json() const;
};

// The page of the details and the given characters, in their order; cannot fail.
AnimeSeriesDetailPresentation anime_series_detail_presentation(anime::MediaDetails details,
                                                               std::vector<anime::CharacterMetadata> characters);

// "provider unavailable" when one character id appears twice on the page.
Status reject_repeated_characters(const std::vector<anime::CharacterMetadata>& characters);

}  // namespace yarno::integrations::anilist::commands
