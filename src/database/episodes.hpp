#pragma once
// The local episode library: video files the user added, with their subtitles, anime link
// summaries and the time each was last opened. At most 24 episodes per study language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/anime_links.hpp"
#include "database/database.hpp"

namespace yarno::database {

inline constexpr std::int64_t kEpisodeLibraryLimit = 24;

struct EpisodeRecord {
  std::string uid;
  std::string title;
  std::string media_path;
  std::optional<std::string> subtitle_path;
  std::optional<std::string> session_uid;
  std::optional<std::string> subtitle_sha256;
  std::optional<std::string> last_opened_at;
  friend bool operator==(const EpisodeRecord&, const EpisodeRecord&) = default;
};

struct EpisodeSummaryAnimeLinkRecord {
  std::string series_uid;
  std::string series_title;
  std::uint32_t season_number = 0;
  std::string episode_number;
  std::string episode_kind;
  std::vector<AnimeSeriesCharacterSummaryRecord> characters;
  std::optional<std::string> provider_key;
  std::optional<std::string> provider_media_id;
  integrations::anime::ProviderMediaSnapshotSummary provider_media;
  std::optional<AnimeCompletionStatusRecord> latest_completion;
  friend bool operator==(const EpisodeSummaryAnimeLinkRecord&, const EpisodeSummaryAnimeLinkRecord&) = default;
};

struct EpisodeSummaryRecord {
  EpisodeRecord episode;
  std::optional<EpisodeSummaryAnimeLinkRecord> anime_link;
  friend bool operator==(const EpisodeSummaryRecord&, const EpisodeSummaryRecord&) = default;
};

// Which path column of an episode an update writes.
enum class EpisodePathColumn { media_path, subtitle_path };
// "media_path" or "subtitle_path"; any other name is "invalid local media file".
Result<EpisodePathColumn> episode_path_column(std::string_view name);

// Maps the seven columns uid, display_title, media_path, subtitle_path, session_uid,
// subtitle_sha256 and last_opened_at (in this order, from `first`) to a record.
Result<EpisodeRecord> episode_row(const Statement& row, int first = 0);

// Title: trimmed not empty, at most 200 characters untrimmed, no control character. Path:
// 1 to 4096 bytes without NUL, LF or CR. Both "invalid local media file".
Result<std::string> validated_episode_title(std::string_view title);
Status validate_episode_media_path(std::string_view path);

// The uid of the new episode; "local episode library limit reached" at 24 episodes.
Result<std::string> create_episode(Database& database, std::string_view title, std::string_view media_path,
                                   UtcTime now);
Result<EpisodeRecord> episode(Database& database, std::string_view episode_uid);
// Opened episodes first (most recent first), then the others by last update; at most 24.
Result<std::vector<EpisodeSummaryRecord>> episode_summaries(Database& database);
Status mark_episode_opened(Database& database, std::string_view episode_uid, UtcTime now);
Status update_episode_path(Database& database, std::string_view episode_uid, std::string_view column,
                           std::string_view path, UtcTime now);
Status update_episode_path(Database& database, std::string_view episode_uid, EpisodePathColumn column,
                           std::string_view path, UtcTime now);
// Points the episode at a moved copy of its subtitle file; the bytes must hash to the stored
// digest ("subtitle file does not match" otherwise).
Status relink_episode_subtitles(Database& database, std::string_view episode_uid, std::string_view subtitle_path,
                                std::string_view subtitle_bytes, UtcTime now);

}  // namespace yarno::database
