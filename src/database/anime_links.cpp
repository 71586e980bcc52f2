/*
 * Reads how a local (immersion) episode links to an anime episode, its series, provider entries,
 * snapshots, completions and progress outbox rows, and makes the two user edits on that link.
 * Reads run on one connection from with_connection, and edits run inside in_transaction. Every
 * query keeps rows in default_study_language_code() through language_code conditions. Inputs pass
 * require_uuid and the anime text rules before any connection is used, so malformed text fails
 * without a query. The episode link reader splices in the shared SQL snippets, which need the
 * aliases s and ae to be in scope.
 */
#include "database/anime_links.hpp"

#include <string>

#include "core/uuid.hpp"
#include "database/anime_link_sql.hpp"
#include "database/anime_text.hpp"
#include "database/progress_outbox.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// The order here must match the indexes 0 to 9 that provider_link_row reads, and every query given
// to first_provider_link must select these columns first, under the alias l.
constexpr const char* kProviderLinkColumns =
    "l.uid,l.series_uid,l.provider_key,l.provider_media_id,l.link_state,l.match_provenance,l.confidence,"
    "l.created_at,l.confirmed_at,l.superseded_at";

// Maps one row in kProviderLinkColumns order. The first failing column read returns its error, and
// no record is built.
Result<AnimeProviderLinkRecord> provider_link_row(const Statement& row) {
  AnimeProviderLinkRecord link;
  YARNO_TRY_ASSIGN(link.uid, row.column_text(0));
  YARNO_TRY_ASSIGN(link.series_uid, row.column_text(1));
  YARNO_TRY_ASSIGN(link.provider_key, row.column_text(2));
  YARNO_TRY_ASSIGN(link.provider_media_id, row.column_text(3));
  YARNO_TRY_ASSIGN(link.link_state, row.column_text(4));
  YARNO_TRY_ASSIGN(link.match_provenance, row.column_text(5));
  // A NULL confidence leaves the optional empty instead of reading a number.
  if (!row.column_is_null(6)) {
    YARNO_TRY_ASSIGN(double confidence, row.column_double(6));
    link.confidence = confidence;
  }
  YARNO_TRY_ASSIGN(link.created_at, row.column_text(7));
  YARNO_TRY_ASSIGN(link.confirmed_at, row.column_optional_text(8));
  YARNO_TRY_ASSIGN(link.superseded_at, row.column_optional_text(9));
  return link;
}

// Prepares sql, binds args in order to ?1, ?2 and so on, and turns only the first result row into
// a record. The SQL itself must filter or LIMIT so that this first row is the wanted one.
template <class... Args>
Result<std::optional<AnimeProviderLinkRecord>> first_provider_link(Database& database, const std::string& sql,
                                                                   const Args&... args) {
  return database.with_connection([&](Connection& connection) -> Result<std::optional<AnimeProviderLinkRecord>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
    YARNO_TRY(query.bind_all(args...));
    YARNO_TRY_ASSIGN(bool found, query.step());
    // No matching row is not an error; it answers an empty optional.
    if (!found) return std::optional<AnimeProviderLinkRecord>();
    YARNO_TRY_ASSIGN(auto link, provider_link_row(query));
    return std::optional<AnimeProviderLinkRecord>(std::move(link));
  });
}

}  // namespace

// `first` is the index of the completion uid column; the record takes columns first, first+1 and
// first+2. A NULL uid means the LEFT JOIN found no live completion, and the other two columns are
// then not read. For example, the episode link reader passes 9 and so reads columns 9, 10 and 11.
Result<std::optional<AnimeCompletionStatusRecord>> completion_status_columns(const Statement& row, int first) {
  if (row.column_is_null(first)) return std::optional<AnimeCompletionStatusRecord>();
  AnimeCompletionStatusRecord completion;
  YARNO_TRY_ASSIGN(completion.uid, row.column_text(first));
  YARNO_TRY_ASSIGN(completion.completed_at, row.column_text(first + 1));
  YARNO_TRY_ASSIGN(completion.completion_reason, row.column_text(first + 2));
  return std::optional<AnimeCompletionStatusRecord>(std::move(completion));
}

// Binds the trimmed key that validated_provider_key returns, so " anilist " is looked up as
// "anilist". There is no link_state condition here.
Result<std::optional<AnimeProviderLinkRecord>> active_series_provider_link(Database& database,
                                                                          std::string_view series_uid,
                                                                          std::string_view provider_key) {
  YARNO_TRY(require_uuid(series_uid));
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  return first_provider_link(database,
                             std::string("SELECT ") + kProviderLinkColumns +
                                 " FROM anime_series_provider_links l WHERE l.series_uid=?1 AND l.provider_key=?2 "
                                 "AND l.superseded_at IS NULL LIMIT 1",
                             series_uid, key);
}

// The media id is checked but not trimmed. The EXISTS clause keeps a link only when the series has
// an anime episode in the study language (?3) that is media-linked to an immersion episode of the
// same language. A confirmed link whose series has no such episode answers none.
Result<std::optional<AnimeProviderLinkRecord>> active_series_provider_link_for_media(
    Database& database, std::string_view provider_key, std::string_view provider_media_id) {
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  YARNO_TRY_ASSIGN(std::string media_id, validated_provider_id(provider_media_id));
  return first_provider_link(
      database,
      std::string("SELECT ") + kProviderLinkColumns +
          " FROM anime_series_provider_links l WHERE l.provider_key=?1 AND l.provider_media_id=?2 "
          "AND l.link_state='confirmed' AND l.superseded_at IS NULL AND EXISTS("
          "SELECT 1 FROM anime_episodes ae JOIN anime_episode_media_links ml ON ml.anime_episode_uid=ae.uid "
          "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code=ae.language_code "
          "WHERE ae.series_uid=l.series_uid AND ae.language_code=?3) LIMIT 1",
      key, media_id, default_study_language_code());
}

// Follows media link, then immersion episode, then anime episode, and both episodes must be in the
// study language. A missing link or a language mismatch answers none.
Result<std::optional<AnimeEpisodeRecord>> anime_episode_for_immersion_episode(Database& database,
                                                                             std::string_view episode_uid) {
  YARNO_TRY(require_uuid(episode_uid));
  return database.with_connection([&](Connection& connection) -> Result<std::optional<AnimeEpisodeRecord>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT ae.uid,ae.series_uid,ae.season_number,ae.episode_number,ae.episode_kind,ae.language_code "
        "FROM anime_episode_media_links ml "
        "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code=?2 "
        "JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=e.language_code "
        "WHERE ml.immersion_episode_uid=?1"));
    // ?1 is the immersion episode uid and ?2 the study language code.
    YARNO_TRY(query.bind_all(episode_uid, default_study_language_code()));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return std::optional<AnimeEpisodeRecord>();
    AnimeEpisodeRecord record;
    YARNO_TRY_ASSIGN(record.uid, query.column_text(0));
    YARNO_TRY_ASSIGN(record.series_uid, query.column_text(1));
    YARNO_TRY_ASSIGN(record.season_number, column_u32(query, 2));
    YARNO_TRY_ASSIGN(record.episode_number, query.column_text(3));
    YARNO_TRY_ASSIGN(record.episode_kind, query.column_text(4));
    YARNO_TRY_ASSIGN(record.language_code, query.column_text(5));
    return std::optional<AnimeEpisodeRecord>(std::move(record));
  });
}

// Builds one query in which the media link, both episodes and the series are inner joins, while
// the provider link, snapshot, completion and outbox row are LEFT JOINs. A missing optional part
// therefore leaves NULL columns instead of dropping the row. The outbox row is the newest
// "anilist" row for the anime episode by created_at, with uid breaking ties.
Result<std::optional<AnimeEpisodeLinkRecord>> anime_episode_link_for_immersion_episode(Database& database,
                                                                                      std::string_view episode_uid) {
  YARNO_TRY(require_uuid(episode_uid));
  // The snippets go after the joins that define s and ae, because kChosenProviderLinkUid refers to
  // s.uid and kLatestLiveCompletionUid to ae.uid.
  const std::string sql =
      std::string(
          "SELECT s.uid,ae.uid,s.display_title,ae.season_number,ae.episode_number,ae.episode_kind,"
          "pl.provider_key,pl.provider_media_id,snap.snapshot_json,c.uid,c.completed_at,c.completion_reason,"
          "o.uid,o.status,o.last_error "
          "FROM anime_episode_media_links ml "
          "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code=?2 "
          "JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=e.language_code "
          "JOIN anime_series s ON s.uid=ae.series_uid AND s.language_code=e.language_code "
          "LEFT JOIN anime_series_provider_links pl ON pl.uid=") +
      sql::kChosenProviderLinkUid +
      " LEFT JOIN anime_provider_media_snapshots snap ON snap.provider_key=pl.provider_key "
      "AND snap.provider_media_id=pl.provider_media_id "
      "LEFT JOIN anime_episode_completions c ON c.uid=" +
      sql::kLatestLiveCompletionUid +
      " LEFT JOIN anime_provider_progress_outbox o ON o.uid=(SELECT o2.uid FROM anime_provider_progress_outbox o2 "
      "WHERE o2.provider_key='anilist' AND o2.anime_episode_uid=ae.uid ORDER BY o2.created_at DESC, o2.uid DESC "
      "LIMIT 1) "
      "WHERE ml.immersion_episode_uid=?1";
  return database.with_connection([&](Connection& connection) -> Result<std::optional<AnimeEpisodeLinkRecord>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
    YARNO_TRY(query.bind_all(episode_uid, default_study_language_code()));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return std::optional<AnimeEpisodeLinkRecord>();
    AnimeEpisodeLinkRecord link;
    YARNO_TRY_ASSIGN(link.series_uid, query.column_text(0));
    YARNO_TRY_ASSIGN(link.anime_episode_uid, query.column_text(1));
    YARNO_TRY_ASSIGN(link.series_title, query.column_text(2));
    YARNO_TRY_ASSIGN(link.season_number, column_u32(query, 3));
    YARNO_TRY_ASSIGN(link.episode_number, query.column_text(4));
    YARNO_TRY_ASSIGN(link.episode_kind, query.column_text(5));
    // These are optional because the provider link LEFT JOIN gives NULL when the series has no
    // active confirmed link.
    YARNO_TRY_ASSIGN(link.provider_key, query.column_optional_text(6));
    YARNO_TRY_ASSIGN(link.provider_media_id, query.column_optional_text(7));
    // The snapshot JSON is kept only long enough to build provider_media below; the record does
    // not store it.
    YARNO_TRY_ASSIGN(auto snapshot_json, query.column_optional_text(8));
    YARNO_TRY_ASSIGN(link.last_completion, completion_status_columns(query, 9));
    // A NULL outbox uid in column 12 means no "anilist" outbox row exists, and the status columns
    // are then not read.
    if (!query.column_is_null(12)) {
      AnimeProgressStatusRecord progress;
      YARNO_TRY_ASSIGN(progress.uid, query.column_text(12));
      YARNO_TRY_ASSIGN(progress.status, query.column_text(13));
      YARNO_TRY_ASSIGN(progress.last_error, query.column_optional_text(14));
      link.last_progress = std::move(progress);
    }
    // Both optionals are empty when there is no chosen link, and the summary is built from that.
    link.provider_media = provider_media_snapshot_summary(link.provider_key, snapshot_json);
    // Loads the characters on the same connection after the row has been read. An error here fails
    // the whole lookup.
    YARNO_TRY_ASSIGN(link.characters, anime_series_character_summaries(connection, link.series_uid));
    return std::optional<AnimeEpisodeLinkRecord>(std::move(link));
  });
}

// All input checks run before the transaction. The time is formatted once, so the episode and its
// outbox rows get the same updated_at.
Status update_linked_anime_episode_number(Database& database, std::string_view episode_uid,
                                          std::uint32_t season_number, std::string_view episode_number,
                                          std::string_view episode_kind, UtcTime now) {
  YARNO_TRY(require_uuid(episode_uid));
  // The season must be between 1 and 1000, so 0 and 1001 are both rejected.
  if (season_number < 1 || season_number > 1000) return AppError::InvalidImport;
  YARNO_TRY_ASSIGN(std::string number, validated_episode_number(episode_number));
  YARNO_TRY_ASSIGN(std::string kind, validated_episode_kind(episode_kind));
  const std::string time = format_rfc3339(now);
  // The outbox update changes only rows in pending, failed or needs_user_action state. A
  // needs_user_action row whose last_error (NULL read as '') equals kOutboxDisconnectedError or
  // kOutboxConnectionChangedError keeps its status, error and next_attempt_at. Any other
  // needs_user_action row becomes pending with error and next_attempt_at cleared. Pending and
  // failed rows keep their status but have error and next_attempt_at cleared. Every open row gets
  // the new season, number and kind.
  return database.in_transaction([&](Connection& connection) -> Status {
    // The episode update is passed to exactly_one with AppError::InvalidImport. When the immersion
    // episode has no media link in the study language, the subquery yields NULL, matches no anime
    // episode, and the call fails before the outbox is touched.
    YARNO_TRY(exactly_one(
        connection.execute(
            "UPDATE anime_episodes SET season_number=?2,episode_number=?3,episode_kind=?4,updated_at=?5 "
            "WHERE language_code=?6 AND uid=(SELECT ml.anime_episode_uid FROM anime_episode_media_links ml "
            "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code=?6 "
            "WHERE ml.immersion_episode_uid=?1)",
            episode_uid, season_number, number, kind, time, default_study_language_code()),
        AppError::InvalidImport));
    // Every condition reads the row as it was before this update.
    YARNO_TRY(connection.execute(
        "UPDATE anime_provider_progress_outbox SET season_number=?2,episode_number=?3,episode_kind=?4,updated_at=?5,"
        "status=CASE WHEN status='needs_user_action' AND coalesce(last_error,'') IN (?7,?8) THEN status "
        "WHEN status='needs_user_action' THEN 'pending' ELSE status END,"
        "last_error=CASE WHEN status='needs_user_action' AND coalesce(last_error,'') IN (?7,?8) THEN last_error "
        "ELSE NULL END,"
        "next_attempt_at=CASE WHEN status='needs_user_action' AND coalesce(last_error,'') IN (?7,?8) "
        "THEN next_attempt_at ELSE NULL END "
        "WHERE status IN ('pending','failed','needs_user_action') AND anime_episode_uid=("
        "SELECT ml.anime_episode_uid FROM anime_episode_media_links ml "
        "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code=?6 "
        "WHERE ml.immersion_episode_uid=?1)",
        episode_uid, season_number, number, kind, time, default_study_language_code(),
        kOutboxDisconnectedError, kOutboxConnectionChangedError));
    // Reached only when both statements succeeded; each YARNO_TRY returns the first error out of
    // the lambda.
    return {};
  });
}

// Settles the outbox first and deletes the media link second. The outbox subquery finds the anime
// episode through that media link, so deleting the link first would leave the open rows unmatched
// and still open.
Status unlink_immersion_episode_from_anime(Database& database, std::string_view episode_uid, const Clock& clock) {
  YARNO_TRY(require_uuid(episode_uid));
  return database.in_transaction([&](Connection& connection) -> Status {
    const std::string time = format_rfc3339(clock.now());
    // Open rows become satisfied with kOutboxLinkRemovedError recorded as last_error and no next
    // attempt time.
    YARNO_TRY(connection.execute(
        "UPDATE anime_provider_progress_outbox SET status='satisfied',updated_at=?2,last_error=?4,next_attempt_at=NULL "
        "WHERE status IN ('pending','failed','needs_user_action') AND anime_episode_uid=("
        "SELECT ae.uid FROM anime_episode_media_links ml "
        "JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=?3 "
        "WHERE ml.immersion_episode_uid=?1)",
        episode_uid, time, default_study_language_code(), kOutboxLinkRemovedError));
    // With no media link to delete, this fails with AppError::InvalidImport. The outbox update
    // before it matched nothing in that case, because its subquery found no episode.
    YARNO_TRY(exactly_one(
        connection.execute("DELETE FROM anime_episode_media_links WHERE immersion_episode_uid=?1", episode_uid),
        AppError::InvalidImport));
    return {};
  });
}

}  // namespace yarno::database
