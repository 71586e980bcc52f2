/*
 * Keeps the local episode library in `immersion_episodes`: creation with a size limit, single
 * reads, recent-first summaries with anime links, and updates of the open time and file paths.
 * Every statement filters on `default_study_language_code`, so an episode of another language
 * behaves as missing and reports `InvalidMediaFile`. Inputs are validated before a connection is
 * taken. `episode_row` maps the seven base columns, which the summary reader reuses before reading
 * its link columns from index 7. Subtitle relinking loads the episode through `episode`, checks
 * the file's digest, then delegates to `update_episode_path`.
 */
#include "database/episodes.hpp"

#include <map>

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "database/anime_link_sql.hpp"
#include "database/anime_text.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// Order must match the offsets in `episode_row`; the summary query appends its link columns after
// these seven, starting at index 7.
constexpr const char* kEpisodeColumns =
    "e.uid,e.display_title,e.media_path,e.subtitle_path,e.session_uid,e.subtitle_sha256,e.last_opened_at";

// Malformed episode ids report `InvalidMediaFile`, the same error as an unknown episode.
Status require_episode_uuid(std::string_view text) { return require_uuid(text, AppError::InvalidMediaFile); }

Result<EpisodeSummaryRecord> summary_row(const Statement& row) {
  EpisodeSummaryRecord summary;
  YARNO_TRY_ASSIGN(summary.episode, episode_row(row, 0));
  // Column 7 is the series uid from a LEFT JOIN. NULL means no linked series was found, so the
  // remaining link columns are not read and `anime_link` stays empty.
  if (row.column_is_null(7)) return summary;
  EpisodeSummaryAnimeLinkRecord link;
  YARNO_TRY_ASSIGN(link.series_uid, row.column_text(7));
  YARNO_TRY_ASSIGN(link.series_title, row.column_text(8));
  YARNO_TRY_ASSIGN(link.season_number, column_u32(row, 9));
  YARNO_TRY_ASSIGN(link.episode_number, row.column_text(10));
  YARNO_TRY_ASSIGN(link.episode_kind, row.column_text(11));
  YARNO_TRY_ASSIGN(link.provider_key, row.column_optional_text(12));
  YARNO_TRY_ASSIGN(link.provider_media_id, row.column_optional_text(13));
  // The completion occupies columns 15 to 17 (uid, time, reason); the snapshot JSON in column 14
  // is read afterwards because it is only needed to build `provider_media`.
  YARNO_TRY_ASSIGN(link.latest_completion, completion_status_columns(row, 15));
  YARNO_TRY_ASSIGN(auto snapshot_json, row.column_optional_text(14));
  link.provider_media = provider_media_snapshot_summary(link.provider_key, snapshot_json);
  summary.anime_link = std::move(link);
  return summary;
}

}  // namespace

// Exact, case-sensitive match; `"Media_Path"` is rejected.
Result<EpisodePathColumn> episode_path_column(std::string_view name) {
  if (name == "media_path") return EpisodePathColumn::media_path;
  if (name == "subtitle_path") return EpisodePathColumn::subtitle_path;
  return AppError::InvalidMediaFile;
}

// `first` lets a query that selects other columns before these seven reuse the same mapping. The
// four optional fields read SQL NULL as empty.
Result<EpisodeRecord> episode_row(const Statement& row, int first) {
  EpisodeRecord record;
  YARNO_TRY_ASSIGN(record.uid, row.column_text(first));
  YARNO_TRY_ASSIGN(record.title, row.column_text(first + 1));
  YARNO_TRY_ASSIGN(record.media_path, row.column_text(first + 2));
  YARNO_TRY_ASSIGN(record.subtitle_path, row.column_optional_text(first + 3));
  YARNO_TRY_ASSIGN(record.session_uid, row.column_optional_text(first + 4));
  YARNO_TRY_ASSIGN(record.subtitle_sha256, row.column_optional_text(first + 5));
  YARNO_TRY_ASSIGN(record.last_opened_at, row.column_optional_text(first + 6));
  return record;
}

Result<std::string> validated_episode_title(std::string_view title) {
  // The 200-scalar limit applies before trimming, so 199 letters plus two spaces (201) is
  // rejected.
  if (!text::is_valid_utf8(title) || text::has_control(title) || text::scalar_count(title) > 200)
    return AppError::InvalidMediaFile;
  std::string_view trimmed = text::trim(title);
  if (trimmed.empty()) return AppError::InvalidMediaFile;
  return std::string(trimmed);
}

Status validate_episode_media_path(std::string_view path) {
  // Size is in bytes. The set is built with an explicit length of 3 because a view from the
  // literal alone would stop at the NUL and hold only an empty string, and NUL would never be
  // searched for.
  if (path.empty() || path.size() > 4096 || path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
    return AppError::InvalidMediaFile;
  return {};
}

Result<std::string> create_episode(Database& database, std::string_view title, std::string_view media_path,
                                   UtcTime now) {
  YARNO_TRY_ASSIGN(std::string trimmed, validated_episode_title(title));
  YARNO_TRY(validate_episode_media_path(media_path));
  std::string uid = new_uid_v7();
  const std::string time = format_rfc3339(now);
  // The insert selects a row only while fewer than `kEpisodeLibraryLimit` episodes of the language
  // exist. With 24 present, `24 < 24` is false, nothing is inserted, and `EpisodeLimitReached` is
  // returned.
  return database.with_connection([&](Connection& connection) -> Result<std::string> {
    // The count and the insert are one statement, so concurrent inserts cannot both pass the limit.
    YARNO_TRY(exactly_one(
        connection.execute(
            "INSERT INTO immersion_episodes(uid,display_title,media_path,created_at,updated_at,language_code) "
            "SELECT ?1,?2,?3,?4,?4,?5 WHERE (SELECT count(*) FROM immersion_episodes WHERE language_code=?5) < ?6",
            uid, trimmed, media_path, time, default_study_language_code(), kEpisodeLibraryLimit),
        AppError::EpisodeLimitReached));
    // The uid is generated before the lock, so the caller learns it only after a successful
    // insert.
    return uid;
  });
}

Result<EpisodeRecord> episode(Database& database, std::string_view episode_uid) {
  YARNO_TRY(require_episode_uuid(episode_uid));
  return database.with_connection([&](Connection& connection) -> Result<EpisodeRecord> {
    YARNO_TRY_ASSIGN(Statement query,
                     connection.prepare(std::string("SELECT ") + kEpisodeColumns +
                                        " FROM immersion_episodes e WHERE e.uid=?1 AND e.language_code=?2"));
    YARNO_TRY(query.bind_all(episode_uid, default_study_language_code()));
    YARNO_TRY_ASSIGN(bool found, query.step());
    // An id that is well formed but absent gives the same error as a malformed one.
    if (!found) return AppError::InvalidMediaFile;
    return episode_row(query, 0);
  });
}

Result<std::vector<EpisodeSummaryRecord>> episode_summaries(Database& database) {
  // Two shared SQL fragments pick the provider link and the latest live completion; they are
  // joined in as text, not bound. `last_opened_at IS NULL` sorts as 0 for opened rows, so they
  // come first.
  const std::string sql =
      std::string("SELECT ") + kEpisodeColumns +
      ",s.uid,s.display_title,ae.season_number,ae.episode_number,ae.episode_kind,pl.provider_key,"
      "pl.provider_media_id,snap.snapshot_json,c.uid,c.completed_at,c.completion_reason "
      "FROM immersion_episodes e "
      "LEFT JOIN anime_episode_media_links ml ON ml.immersion_episode_uid=e.uid "
      "LEFT JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=e.language_code "
      "LEFT JOIN anime_series s ON s.uid=ae.series_uid AND s.language_code=e.language_code "
      "LEFT JOIN anime_series_provider_links pl ON pl.uid=" +
      sql::kChosenProviderLinkUid +
      " LEFT JOIN anime_provider_media_snapshots snap ON snap.provider_key=pl.provider_key "
      "AND snap.provider_media_id=pl.provider_media_id "
      "LEFT JOIN anime_episode_completions c ON c.uid=" +
      sql::kLatestLiveCompletionUid +
      " WHERE e.language_code=?1 "
      "ORDER BY e.last_opened_at IS NULL, e.last_opened_at DESC, e.updated_at DESC LIMIT 24";
  return database.with_connection([&](Connection& connection) -> Result<std::vector<EpisodeSummaryRecord>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
    YARNO_TRY(query.bind_all(default_study_language_code()));
    std::vector<EpisodeSummaryRecord> rows;
    for (;;) {
      YARNO_TRY_ASSIGN(bool found, query.step());
      if (!found) break;
      YARNO_TRY_ASSIGN(auto row, summary_row(query));
      rows.push_back(std::move(row));
    }
    // Characters are loaded once per distinct series: five summaries of one series cost one query.
    std::map<std::string, std::vector<AnimeSeriesCharacterSummaryRecord>> characters;
    for (const auto& row : rows) {
      // `count` skips series already loaded; rows without a link need no characters.
      if (!row.anime_link || characters.count(row.anime_link->series_uid)) continue;
      YARNO_TRY_ASSIGN(characters[row.anime_link->series_uid],
                       anime_series_character_summaries(connection, row.anime_link->series_uid));
    }
    for (auto& row : rows)
      if (row.anime_link) row.anime_link->characters = characters[row.anime_link->series_uid];
    return rows;
  });
}

Status mark_episode_opened(Database& database, std::string_view episode_uid, UtcTime now) {
  YARNO_TRY(require_episode_uuid(episode_uid));
  const std::string time = format_rfc3339(now);
  return database.with_connection([&](Connection& connection) -> Status {
    // Only `last_opened_at` changes; `updated_at` is left alone, so the summary order among
    // unopened episodes does not move.
    return exactly_one(connection.execute("UPDATE immersion_episodes SET last_opened_at=?2 WHERE uid=?1 AND language_code=?3",
                                          episode_uid, time, default_study_language_code()),
                       AppError::InvalidMediaFile);
  });
}

Status update_episode_path(Database& database, std::string_view episode_uid, std::string_view column,
                           std::string_view path, UtcTime now) {
  YARNO_TRY_ASSIGN(EpisodePathColumn which, episode_path_column(column));
  return update_episode_path(database, episode_uid, which, path, now);
}

Status update_episode_path(Database& database, std::string_view episode_uid, EpisodePathColumn column,
                           std::string_view path, UtcTime now) {
  YARNO_TRY(require_episode_uuid(episode_uid));
  // Only length is checked here, 1 to 4096 bytes, for both columns.
  if (path.empty() || path.size() > 4096) return AppError::InvalidMediaFile;
  // One fixed statement per column; a column name never becomes SQL text.
  const char* sql = column == EpisodePathColumn::media_path
                        ? "UPDATE immersion_episodes SET media_path=?2,updated_at=?3 WHERE uid=?1 AND language_code=?4"
                        : "UPDATE immersion_episodes SET subtitle_path=?2,updated_at=?3 WHERE uid=?1 AND language_code=?4";
  // Also written as `updated_at`, which orders unopened episodes in the summaries.
  const std::string time = format_rfc3339(now);
  return database.with_connection([&](Connection& connection) -> Status {
    return exactly_one(connection.execute(sql, episode_uid, path, time, default_study_language_code()),
                       AppError::InvalidMediaFile);
  });
}

Status relink_episode_subtitles(Database& database, std::string_view episode_uid, std::string_view subtitle_path,
                                std::string_view subtitle_bytes, UtcTime now) {
  // Validates the id and loads the stored digest; an unknown episode fails here with
  // `InvalidMediaFile`.
  YARNO_TRY_ASSIGN(EpisodeRecord record, episode(database, episode_uid));
  // An episode without an imported session or a stored digest has nothing to compare against.
  if (!record.session_uid || !record.subtitle_sha256) return AppError::SubtitleMismatch;
  // Compares the hex digest text exactly with the stored text.
  if (sha256_hex(subtitle_bytes) != *record.subtitle_sha256) return AppError::SubtitleMismatch;
  // Writes only the new path and `updated_at`; the stored digest is unchanged.
  return update_episode_path(database, episode_uid, EpisodePathColumn::subtitle_path, subtitle_path, now);
}

}  // namespace yarno::database
