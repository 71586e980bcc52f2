/*
 * Builds the JSON the front end reads for episode list rows, detail pages and AniList progress
 * state. Small helpers write absent values as null and append the provider fields, characters and
 * latest completion that both link shapes end with. A detail page shrinks its full anime link to
 * the short form so its episode row goes through the same episode_summary path as a list row, but
 * with the content check. Building a row validates the video and subtitle files through the mpv
 * local-file helpers, so a missing or changed file turns into a false flag.
 */
#include "app/episode_presentation.hpp"

#include "core/sha256.hpp"
#include "database/progress_outbox.hpp"
#include "integrations/mpv/local_files.hpp"

namespace yarno::app {

namespace {

namespace mpv = integrations::mpv;
namespace status = database::outbox_status;

// Needs a T that Json can be built from; an empty optional becomes JSON null.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// No characters gives an empty array, not null.
Json characters_json(const std::vector<database::AnimeSeriesCharacterSummaryRecord>& characters) {
  Json list = Json::array();
  for (const auto& character : characters)
    list.push_back({{"displayName", character.display_name}, {"providerRole", or_null(character.provider_role)}});
  return list;
}

Json completion_json(const std::optional<database::AnimeCompletionStatusRecord>& completion) {
  if (!completion) return nullptr;
  return {{"completionId", completion->uid},
          {"completedAt", completion->completed_at},
          {"completionReason", completion->completion_reason}};
}

// The provider fields, characters and completion both link records end with.
void add_link_tail(Json& out, const std::optional<std::string>& provider_key,
                   const std::optional<std::string>& provider_media_id,
                   const integrations::anime::ProviderMediaSnapshotSummary& media,
                   const std::vector<database::AnimeSeriesCharacterSummaryRecord>& characters,
                   const std::optional<database::AnimeCompletionStatusRecord>& completion) {
  out["providerKey"] = or_null(provider_key);
  out["providerMediaId"] = or_null(provider_media_id);
  out["providerFormat"] = or_null(media.format);
  out["providerEpisodeCount"] = or_null(media.episode_count);
  out["coverImageUrl"] = or_null(media.cover_image_url);
  out["characters"] = characters_json(characters);
  out["completion"] = completion_json(completion);
}

Json summary_link_json(const database::EpisodeSummaryAnimeLinkRecord& link) {
  Json out = {{"seriesId", link.series_uid},
              {"seriesTitle", link.series_title},
              {"seasonNumber", link.season_number},
              {"episodeNumber", link.episode_number},
              {"episodeKind", link.episode_kind}};
  add_link_tail(out, link.provider_key, link.provider_media_id, link.provider_media, link.characters,
                link.latest_completion);
  return out;
}

// Only whether validation succeeded matters; the error value is discarded.
bool passes(const std::string& path, std::span<const std::string_view> extensions) {
  return mpv::validated_local_file(path, extensions, AppError::InvalidMediaFile).ok();
}

}  // namespace

// The path check only validates the file; the content check also needs a stored digest, so an
// episode without one answers false even when the file exists.
bool subtitle_source_available(const database::EpisodeRecord& episode, SubtitleCheck check) {
  if (!episode.subtitle_path) return false;
  if (check == SubtitleCheck::path) return passes(*episode.subtitle_path, mpv::kSubtitleExtensions);
  if (!episode.subtitle_sha256) return false;
  auto file = mpv::validated_local_file(*episode.subtitle_path, mpv::kSubtitleExtensions, AppError::InvalidImport);
  if (!file.ok()) return false;
  // The file is re-validated and read, and its SHA-256 hex must equal the stored digest, so an
  // edited or unreadable subtitle file gives false.
  auto text = mpv::read_local_subtitle(file->canonical_path);
  return text.ok() && sha256_hex(*text) == *episode.subtitle_sha256;
}

Json episode_summary(const database::EpisodeRecord& episode,
                     const std::optional<database::EpisodeSummaryAnimeLinkRecord>& link, SubtitleCheck check) {
  // subtitleReady only reflects a stored session and does not look at the files, while
  // mediaAvailable re-validates the video path on every call.
  return {{"episodeId", episode.uid},
          {"title", episode.title},
          {"subtitleReady", episode.session_uid.has_value()},
          {"mediaAvailable", passes(episode.media_path, mpv::kVideoExtensions)},
          {"subtitleSourceAvailable", subtitle_source_available(episode, check)},
          {"lastOpenedAt", or_null(episode.last_opened_at)},
          {"animeLink", link ? summary_link_json(*link) : Json(nullptr)}};
}

// The full record's last_completion fills latest_completion; the anime episode id and last
// progress are not set here.
database::EpisodeSummaryAnimeLinkRecord summary_link_from_detail(const database::AnimeEpisodeLinkRecord& link) {
  database::EpisodeSummaryAnimeLinkRecord out;
  out.series_uid = link.series_uid;
  out.series_title = link.series_title;
  out.season_number = link.season_number;
  out.episode_number = link.episode_number;
  out.episode_kind = link.episode_kind;
  out.characters = link.characters;
  out.provider_key = link.provider_key;
  out.provider_media_id = link.provider_media_id;
  out.provider_media = link.provider_media;
  out.latest_completion = link.last_completion;
  return out;
}

// The suppressed error texts are checked before any status, so such a row is null whatever its
// status.
Json progress_sync_presentation(const std::optional<database::AnimeProgressStatusRecord>& row) {
  if (!row) return nullptr;
  const std::string error = row->last_error.value_or("");
  // A row written under an earlier AniList connection is not this connection's business, and
  // one closed locally (an undone completion, a removed link) was never sent: saying AniList
  // already has that progress would be false.
  if (row->last_error && (error == database::kOutboxConnectionChangedError ||
                          error == database::kOutboxDisconnectedError ||
                          error == database::kOutboxCompletionUndoneError || error == database::kOutboxLinkRemovedError))
    return nullptr;
  // A status matching no branch stays "failed" with the unavailable message; a failed status keeps
  // that state but gets the retry message.
  std::string_view state = "failed";
  std::string_view message = "AniList progress status is unavailable.";
  if (row->status == status::pending) {
    state = "needsConfirmation";
    message = "AniList progress is waiting for your choice.";
  } else if (row->status == status::needs_user_action) {
    state = "needsConfirmation";
    message = "AniList progress needs your decision.";
  } else if (row->status == status::submitted) {
    state = "synced";
    message = "AniList progress is synced.";
  } else if (row->status == status::satisfied && row->last_error && error == "skipped by user") {
    state = "synced";
    message = "AniList progress sync was skipped.";
  } else if (row->status == status::satisfied) {
    state = "ahead";
    message = "AniList already has this progress or higher.";
  } else if (row->status == status::failed) {
    message = "AniList progress sync will retry later.";
  }
  return {{"outboxId", row->uid}, {"state", state}, {"message", message}, {"lastError", or_null(row->last_error)}};
}

// Keyed by the anime episode id rather than the series id the list row uses, and it adds
// progressSync from the newest progress row.
Json anime_episode_link_presentation(const database::AnimeEpisodeLinkRecord& link) {
  Json out = {{"animeEpisodeId", link.anime_episode_uid},
              {"seriesTitle", link.series_title},
              {"seasonNumber", link.season_number},
              {"episodeNumber", link.episode_number},
              {"episodeKind", link.episode_kind}};
  add_link_tail(out, link.provider_key, link.provider_media_id, link.provider_media, link.characters,
                link.last_completion);
  out["progressSync"] = progress_sync_presentation(link.last_progress);
  return out;
}

// The row's short animeLink and the top-level full animeLink both come from the same `link`, so
// they cannot disagree; the vocabulary is passed through as given.
Json episode_detail_presentation(const database::EpisodeRecord& episode,
                                 const std::optional<database::AnimeEpisodeLinkRecord>& link, Json vocabulary) {
  std::optional<database::EpisodeSummaryAnimeLinkRecord> short_link;
  if (link) short_link = summary_link_from_detail(*link);
  return {{"episode", episode_summary(episode, short_link, SubtitleCheck::content)},
          {"animeLink", link ? anime_episode_link_presentation(*link) : Json(nullptr)},
          {"vocabulary", std::move(vocabulary)}};
}

}  // namespace yarno::app
