#pragma once
// The episode pages as the front end reads them: one list row per local episode and the
// episode's detail page with its anime link. Every key is always written, an absent value as
// null. Building a row checks the episode's files; a missing or changed file is a false flag,
// never an error.

#include <optional>

#include "core/json.hpp"
#include "database/anime_links.hpp"
#include "database/episodes.hpp"

namespace yarno::app {

// How closely a row looks at the stored subtitle file.
enum class SubtitleCheck {
  // It exists as an SRT file (the list).
  path,
  // Its content still hashes to the stored digest (detail pages and playback).
  content,
};

// `EpisodeSummaryPresentation`: episodeId, title, subtitleReady, mediaAvailable,
// subtitleSourceAvailable, lastOpenedAt, animeLink. Reads files; call it from the pool.
Json episode_summary(const database::EpisodeRecord& episode,
                     const std::optional<database::EpisodeSummaryAnimeLinkRecord>& link, SubtitleCheck check);

// True when the stored subtitle file is usable under the check.
bool subtitle_source_available(const database::EpisodeRecord& episode, SubtitleCheck check);

// The short link a detail page's row carries, copied field by field from the full one.
database::EpisodeSummaryAnimeLinkRecord summary_link_from_detail(const database::AnimeEpisodeLinkRecord& link);

// `AnimeEpisodeLinkPresentation` of a detail page, with its `progressSync` state.
Json anime_episode_link_presentation(const database::AnimeEpisodeLinkRecord& link);

// `AnimeProgressSyncPresentation` of the anime episode's newest outbox row: null when there is
// none, or when the row waits on an AniList connection change.
Json progress_sync_presentation(const std::optional<database::AnimeProgressStatusRecord>& row);

// `EpisodeDetailPresentation`: episode (content check), animeLink and vocabulary (null when
// the episode has no word page).
Json episode_detail_presentation(const database::EpisodeRecord& episode,
                                 const std::optional<database::AnimeEpisodeLinkRecord>& link, Json vocabulary);

}  // namespace yarno::app
