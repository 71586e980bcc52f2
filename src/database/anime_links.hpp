#pragma once
// Readers of the links between local episodes, anime episodes, series and provider entries,
// and the two edits a user can make: renumbering the linked anime episode and unlinking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/anime_characters.hpp"
#include "database/database.hpp"
#include "integrations/anime/provider_snapshot.hpp"

namespace yarno::database {

struct AnimeProviderLinkRecord {
  std::string uid;
  std::string series_uid;
  std::string provider_key;
  std::string provider_media_id;
  std::string link_state;
  std::string match_provenance;
  std::optional<double> confidence;
  std::string created_at;
  std::optional<std::string> confirmed_at;
  std::optional<std::string> superseded_at;
  friend bool operator==(const AnimeProviderLinkRecord&, const AnimeProviderLinkRecord&) = default;
};

struct AnimeEpisodeRecord {
  std::string uid;
  std::string series_uid;
  std::uint32_t season_number = 0;
  std::string episode_number;
  std::string episode_kind;
  std::string language_code;
  friend bool operator==(const AnimeEpisodeRecord&, const AnimeEpisodeRecord&) = default;
};

struct AnimeCompletionStatusRecord {
  std::string uid;
  std::string completed_at;
  std::string completion_reason;
  friend bool operator==(const AnimeCompletionStatusRecord&, const AnimeCompletionStatusRecord&) = default;
};

struct AnimeProgressStatusRecord {
  std::string uid;
  std::string status;
  std::optional<std::string> last_error;
  friend bool operator==(const AnimeProgressStatusRecord&, const AnimeProgressStatusRecord&) = default;
};

struct AnimeEpisodeLinkRecord {
  std::string series_uid;
  std::string anime_episode_uid;
  std::string series_title;
  std::uint32_t season_number = 0;
  std::string episode_number;
  std::string episode_kind;
  std::optional<std::string> provider_key;
  std::optional<std::string> provider_media_id;
  // Format, episode count and cover of the chosen provider's stored snapshot.
  integrations::anime::ProviderMediaSnapshotSummary provider_media;
  std::optional<AnimeCompletionStatusRecord> last_completion;
  std::optional<AnimeProgressStatusRecord> last_progress;
  std::vector<AnimeSeriesCharacterSummaryRecord> characters;
  friend bool operator==(const AnimeEpisodeLinkRecord&, const AnimeEpisodeLinkRecord&) = default;
};

// Reads uid, completed_at and completion_reason from `first` on; none when the uid is NULL.
Result<std::optional<AnimeCompletionStatusRecord>> completion_status_columns(const Statement& row, int first);

// The series' active link for the provider, in any link state.
Result<std::optional<AnimeProviderLinkRecord>> active_series_provider_link(Database& database,
                                                                          std::string_view series_uid,
                                                                          std::string_view provider_key);

// The active confirmed link of a provider entry whose series still plays through at least one
// linked local episode.
Result<std::optional<AnimeProviderLinkRecord>> active_series_provider_link_for_media(
    Database& database, std::string_view provider_key, std::string_view provider_media_id);

Result<std::optional<AnimeEpisodeRecord>> anime_episode_for_immersion_episode(Database& database,
                                                                             std::string_view episode_uid);

// Everything the episode page and the player show about a local episode's anime link.
Result<std::optional<AnimeEpisodeLinkRecord>> anime_episode_link_for_immersion_episode(Database& database,
                                                                                      std::string_view episode_uid);

// Corrects season, number and kind of the linked anime episode and carries them into its open
// progress outbox rows, reopening rows that waited on the user for another reason.
Status update_linked_anime_episode_number(Database& database, std::string_view episode_uid,
                                          std::uint32_t season_number, std::string_view episode_number,
                                          std::string_view episode_kind, UtcTime now);

// Settles the open progress rows of the linked anime episode and removes the local episode's
// media link; everything else stays.
Status unlink_immersion_episode_from_anime(Database& database, std::string_view episode_uid,
                                           const Clock& clock = SystemClock::instance());

}  // namespace yarno::database
