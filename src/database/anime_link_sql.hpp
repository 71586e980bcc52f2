#pragma once
// SQL pieces shared by the readers of anime links: which provider link a series shows and
// which completion of an anime episode is the latest live one.

namespace yarno::database::sql {

// The uid of the series' chosen provider link: active and confirmed, "anilist" before any
// other provider, otherwise the smallest key. Needs the series uid as `s.uid`.
inline constexpr const char* kChosenProviderLinkUid =
    "(SELECT l.uid FROM anime_series_provider_links l WHERE l.series_uid=s.uid AND l.link_state='confirmed' "
    "AND l.superseded_at IS NULL ORDER BY l.provider_key<>'anilist', l.provider_key LIMIT 1)";

// The uid of the newest completion of the anime episode `ae.uid` that has no undo.
inline constexpr const char* kLatestLiveCompletionUid =
    "(SELECT c2.uid FROM anime_episode_completions c2 WHERE c2.anime_episode_uid=ae.uid "
    "AND NOT EXISTS(SELECT 1 FROM anime_episode_completion_undos u WHERE u.completion_uid=c2.uid) "
    "ORDER BY c2.completed_at DESC, c2.uid DESC LIMIT 1)";

}  // namespace yarno::database::sql
