#pragma once
// Storing an anime import (a new series, its episodes, the local episodes that play them, the
// media links and, for a matched import, the confirmed provider link and its snapshot; more
// episodes of a provider entry already imported join the series that holds its link) and
// storing a fetched provider snapshot on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"

namespace yarno::database {

inline constexpr std::size_t kMaxImportEpisodes = 24;

struct AnimeImportEpisodeInput {
  std::string display_title;
  std::string media_path;
  std::uint32_t season_number = 1;
  std::string episode_number;
  std::string episode_kind;
};

struct AnimeImportInput {
  std::string display_title;
  std::optional<std::string> provider_key;
  std::optional<std::string> provider_media_id;
  std::optional<double> confidence;
  std::optional<std::string> snapshot_json;
  std::vector<AnimeImportEpisodeInput> episodes;
};

struct AnimeImportReceipt {
  std::string series_uid;
  std::string first_episode_uid;
  std::optional<std::string> provider_link_uid;
  std::uint32_t imported = 0;
  friend bool operator==(const AnimeImportReceipt&, const AnimeImportReceipt&) = default;
};

// Validates the whole request before touching the database, then stores it in one
// transaction. When the library fills up part way, the episodes stored so far are kept and
// counted; when not even the first fits, nothing is stored and the call fails with "local
// episode library limit reached". A matched import of a provider entry that a series already
// holds adds its episodes to that series (the receipt names it and its link); an episode that
// series already has (same season, number and kind) fails the whole import.
Result<AnimeImportReceipt> import_anime_draft(Database& database, const AnimeImportInput& input, UtcTime now);

// Stores or replaces (keeping its uid) the snapshot of one provider entry.
Status save_provider_media_snapshot(Database& database, std::string_view provider_key,
                                    std::string_view provider_media_id, std::string_view snapshot_json,
                                    UtcTime fetched_at);

}  // namespace yarno::database
