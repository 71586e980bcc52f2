/*
 * Validates and stores anime imports and provider snapshots. import_anime_draft first rebuilds the
 * request through validated_import, which trims and checks every field and episode, and only then
 * opens one transaction. Inside it, active_link decides whether the import joins an existing
 * series or creates one. The provider link and snapshot follow, and each episode is written as a
 * local episode, an anime episode and the link between them. save_provider_media_snapshot shares
 * the snapshot upsert statement with the import.
 */
#include "database/anime_catalogue.hpp"

#include "core/uuid.hpp"
#include "database/anime_text.hpp"
#include "database/episodes.hpp"

namespace yarno::database {

namespace {

// When the same provider key and media id come again, only the JSON and the fetch time change, so
// the uid passed to that call is discarded and the first row's uid stays.
constexpr const char* kUpsertSnapshot =
    "INSERT INTO anime_provider_media_snapshots(uid,provider_key,provider_media_id,snapshot_json,fetched_at) "
    "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(provider_key,provider_media_id) DO UPDATE SET "
    "snapshot_json=excluded.snapshot_json,fetched_at=excluded.fetched_at";

struct ActiveLink {
  std::string uid;
  std::string series_uid;
};

// The link that holds a provider entry now; an entry is actively linked to one series at most.
Result<std::optional<ActiveLink>> active_link(Connection& connection, std::string_view provider_key,
                                              std::string_view provider_media_id) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(
      "SELECT uid,series_uid FROM anime_series_provider_links WHERE provider_key=?1 AND provider_media_id=?2 "
      "AND superseded_at IS NULL LIMIT 1"));
  YARNO_TRY(query.bind_all(provider_key, provider_media_id));
  YARNO_TRY_ASSIGN(bool found, query.step());
  // No unsuperseded link means the entry is free, and the import will create a series.
  if (!found) return std::optional<ActiveLink>();
  ActiveLink link;
  YARNO_TRY_ASSIGN(link.uid, query.column_text(0));
  YARNO_TRY_ASSIGN(link.series_uid, query.column_text(1));
  return std::optional<ActiveLink>(std::move(link));
}

// The episode as it is stored: title and number trimmed.
Result<AnimeImportEpisodeInput> validated_import_episode(const AnimeImportEpisodeInput& episode) {
  AnimeImportEpisodeInput valid;
  YARNO_TRY_ASSIGN(valid.display_title, validated_episode_title(episode.display_title));
  // The path is checked but stored as given, unlike the title and the episode number.
  YARNO_TRY(validate_episode_media_path(episode.media_path));
  valid.media_path = episode.media_path;
  // Seasons run from 1 to 1000; 0 or 1001 fails with an invalid media file error rather than an
  // invalid import error.
  if (episode.season_number < 1 || episode.season_number > 1000) return AppError::InvalidMediaFile;
  valid.season_number = episode.season_number;
  YARNO_TRY_ASSIGN(valid.episode_number, validated_episode_number(episode.episode_number));
  YARNO_TRY_ASSIGN(valid.episode_kind, validated_episode_kind(episode.episode_kind));
  return valid;
}

// The request as it is stored: title and provider key trimmed.
Result<AnimeImportInput> validated_import(const AnimeImportInput& input) {
  AnimeImportInput valid;
  YARNO_TRY_ASSIGN(valid.display_title, validated_anime_text(input.display_title, kMaxSeriesTitleScalars));
  if (input.provider_key) {
    YARNO_TRY_ASSIGN(valid.provider_key, validated_provider_key(*input.provider_key));
  }
  if (input.provider_media_id) {
    YARNO_TRY_ASSIGN(valid.provider_media_id, validated_provider_id(*input.provider_media_id));
  }
  // The provider key and media id come as a pair, and one without the other fails. A snapshot
  // needs the media id, and so the key as well.
  if (input.provider_key.has_value() != input.provider_media_id.has_value()) return AppError::InvalidImport;
  if (input.snapshot_json && !input.provider_media_id) return AppError::InvalidImport;
  // The range test is negated so that NaN, for which both comparisons are false, is refused along
  // with values such as -0.1 or 1.5.
  if (input.confidence && !(*input.confidence >= 0.0 && *input.confidence <= 1.0)) return AppError::InvalidImport;
  valid.confidence = input.confidence;
  // A request carries between 1 and kMaxImportEpisodes episodes. The first episode that fails
  // validation fails the whole request.
  if (input.episodes.empty() || input.episodes.size() > kMaxImportEpisodes) return AppError::InvalidImport;
  if (input.snapshot_json) {
    YARNO_TRY_ASSIGN(valid.snapshot_json, validated_provider_snapshot(*input.snapshot_json));
  }
  for (const auto& episode : input.episodes) {
    YARNO_TRY_ASSIGN(auto episode_input, validated_import_episode(episode));
    valid.episodes.push_back(std::move(episode_input));
  }
  return valid;
}

}  // namespace

Result<AnimeImportReceipt> import_anime_draft(Database& database, const AnimeImportInput& input, UtcTime now) {
  YARNO_TRY_ASSIGN(AnimeImportInput request, validated_import(input));
  // The time is formatted once, so every row of this import carries the same created and updated
  // time.
  const std::string time = format_rfc3339(now);
  const std::string_view language = default_study_language_code();

  return database.in_transaction([&](Connection& connection) -> Result<AnimeImportReceipt> {
    AnimeImportReceipt receipt;
    std::optional<ActiveLink> held;
    if (request.provider_key && request.provider_media_id) {
      // The lookup runs inside the transaction, so the choice to join or create a series and the
      // inserts that follow see one state.
      YARNO_TRY_ASSIGN(held, active_link(connection, *request.provider_key, *request.provider_media_id));
    }
    if (held) {
      // More episodes of a series already imported with this match join that series; its
      // title and link stay as they are.
      receipt.series_uid = held->series_uid;
      receipt.provider_link_uid = held->uid;
    } else {
      receipt.series_uid = new_uid_v7();
      YARNO_TRY(connection.execute(
          "INSERT INTO anime_series(uid,display_title,language_code,created_at,updated_at) VALUES(?1,?2,?3,?4,?4)",
          receipt.series_uid, request.display_title, language, time));
    }

    if (request.provider_key && request.provider_media_id) {
      // A held link is reused as it is. A new link is confirmed at once, with confirmed_at equal
      // to created_at.
      if (!held) {
        receipt.provider_link_uid = new_uid_v7();
        YARNO_TRY(connection.execute(
            "INSERT INTO anime_series_provider_links(uid,series_uid,provider_key,provider_media_id,link_state,"
            "match_provenance,confidence,created_at,confirmed_at,superseded_at) "
            "VALUES(?1,?2,?3,?4,'confirmed','user_confirmed',?5,?6,?6,NULL)",
            *receipt.provider_link_uid, receipt.series_uid, *request.provider_key, *request.provider_media_id,
            request.confidence, time));
      }
      // The snapshot is upserted even when the link was held, so a matched re-import refreshes it.
      if (request.snapshot_json) {
        YARNO_TRY(connection.execute(kUpsertSnapshot, new_uid_v7(), *request.provider_key,
                                     *request.provider_media_id, *request.snapshot_json, time));
      }
    }

    // The three statements are prepared once, then reset and rebound for each episode. The local
    // insert's SELECT writes a row only while the study language's library holds fewer than
    // kEpisodeLibraryLimit episodes, so the limit check and the insert are one statement.
    YARNO_TRY_ASSIGN(Statement insert_local, connection.prepare(
        "INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at,language_code) "
        "SELECT ?1,?2,?3,?4,?4,?5 WHERE (SELECT count(*) FROM immersion_episodes WHERE language_code=?5) < ?6"));
    YARNO_TRY_ASSIGN(Statement insert_anime, connection.prepare(
        "INSERT INTO anime_episodes(uid,series_uid,season_number,episode_number,episode_kind,language_code,"
        "created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?7)"));
    YARNO_TRY_ASSIGN(Statement insert_link, connection.prepare(
        "INSERT INTO anime_episode_media_links(immersion_episode_uid,anime_episode_uid,match_provenance,"
        "created_at,updated_at) VALUES(?1,?2,'user_confirmed',?3,?3)"));

    for (const auto& episode : request.episodes) {
      std::string local_uid = new_uid_v7();
      YARNO_TRY(insert_local.reset());
      YARNO_TRY(insert_local.bind_all(local_uid, episode.display_title, episode.media_path, time, language,
                                      kEpisodeLibraryLimit));
      YARNO_TRY(insert_local.run());
      // The library is full: this episode and the ones after it are not imported.
      if (connection.changes() != 1) break;

      std::string anime_uid = new_uid_v7();
      YARNO_TRY(insert_anime.reset());
      // The anime episode hangs off the series chosen above, whether new or held.
      YARNO_TRY(insert_anime.bind_all(anime_uid, receipt.series_uid, episode.season_number, episode.episode_number,
                                      episode.episode_kind, language, time));
      YARNO_TRY(insert_anime.run());
      YARNO_TRY(insert_link.reset());
      // The media link joins the local row just written to its anime episode through their two
      // uids.
      YARNO_TRY(insert_link.bind_all(local_uid, anime_uid, time));
      YARNO_TRY(insert_link.run());

      // first_episode_uid names the local episode of the first row stored, not its anime episode.
      if (receipt.imported == 0) receipt.first_episode_uid = local_uid;
      ++receipt.imported;
    }
    // Returning an error instead of a receipt fails the transaction, so that, as the header
    // states, nothing is stored, including any series or link inserted above.
    if (receipt.imported == 0) return AppError::EpisodeLimitReached;
    return receipt;
  });
}

Status save_provider_media_snapshot(Database& database, std::string_view provider_key,
                                    std::string_view provider_media_id, std::string_view snapshot_json,
                                    UtcTime fetched_at) {
  // All three inputs are validated before a connection is taken, and the first failure is returned
  // as it is.
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  YARNO_TRY_ASSIGN(std::string media_id, validated_provider_id(provider_media_id));
  YARNO_TRY_ASSIGN(std::string snapshot, validated_provider_snapshot(snapshot_json));
  std::string uid = new_uid_v7();
  const std::string time = format_rfc3339(fetched_at);
  // The upsert is one statement, run on the connection without a transaction.
  return database.with_connection([&](Connection& connection) -> Status {
    YARNO_TRY(connection.execute(kUpsertSnapshot, uid, key, media_id, snapshot, time));
    return {};
  });
}

}  // namespace yarno::database
