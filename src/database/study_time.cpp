/*
 * Records study time as segments per activity, language "ja" and current sync account, and queues
 * each change for sync. record_study_time_with_policy either stretches the newest matching segment
 * or inserts a new one. In both cases it then upserts an outbox row through queue_segment. Callers
 * run it inside database.in_transaction, so the segment, its outbox row and, for anime, its
 * context row are written together. The current account is read from a single row with id 1, which
 * the select and clear functions change.
 */
#include "database/study_time.hpp"

#include <chrono>

#include "core/uuid.hpp"

namespace yarno::database {

namespace {

// A new event extends a segment whose last activity is at most 300 seconds before it.
constexpr auto kExtensionWindow = std::chrono::seconds(300);

// The newest segment of the activity, language and account; `?1` activity, `?2` account.
constexpr const char* kNewestSegmentFilter =
    "activity=?1 AND language_code='ja' AND sync_account_id IS ?2 ORDER BY last_active_at DESC, uid DESC LIMIT 1";

// Leaves exactly one pending sync operation for the segment, with a fresh operation uid.
Status queue_segment(Connection& connection, const std::string& segment_uid, const std::optional<std::string>& account,
                     const std::string& now_text) {
  // The upsert keyed on segment_uid keeps one outbox row per segment. Each change gives it a new
  // operation uid, account and creation time.
  YARNO_TRY(connection.execute(
      "INSERT INTO study_time_outbox(segment_uid,operation_uid,account_id,created_at) VALUES(?1,?2,?3,?4) "
      "ON CONFLICT(segment_uid) DO UPDATE SET operation_uid=excluded.operation_uid,account_id=excluded.account_id,"
      "created_at=excluded.created_at",
      segment_uid, new_uid_v7(), account, now_text));
  return {};
}

// The context of a segment from the episode's media link: the series' confirmed, current
// provider link is an outer join, AniList first. `?1` segment, `?2` episode, `?3` now.
constexpr const char* kInsertAnimeContext =
    "INSERT OR IGNORE INTO study_time_segment_anime_context(segment_uid,anime_series_uid,anime_episode_uid,"
    "provider_link_uid,series_title,episode_title,season_number,episode_number,episode_kind,created_at) "
    "SELECT ?1,s.uid,ae.uid,(SELECT l.uid FROM anime_series_provider_links l WHERE l.series_uid=s.uid "
    "AND l.link_state='confirmed' AND l.superseded_at IS NULL "
    "ORDER BY CASE WHEN l.provider_key='anilist' THEN 0 ELSE 1 END,l.provider_key LIMIT 1),"
    "s.display_title,e.display_title,ae.season_number,ae.episode_number,ae.episode_kind,?3 "
    "FROM anime_episode_media_links ml "
    "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code='ja' "
    "JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=e.language_code "
    "JOIN anime_series s ON s.uid=ae.series_uid AND s.language_code=e.language_code "
    "WHERE ml.immersion_episode_uid=?2 LIMIT 1";

// The segment uid is not needed by callers of these wrappers and is dropped.
Status record_immersion(Database& database, UtcTime now, bool always_new) {
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY(record_study_time_with_policy(connection, StudyTimeActivity::Immersion, now, always_new));
    return {};
  });
}

}  // namespace

// The row with id 1 must exist, or step_row fails. A NULL account_id means no account.
Result<std::optional<std::string>> current_study_time_account_tx(Connection& connection) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare("SELECT account_id FROM current_study_time_account WHERE id=1"));
  YARNO_TRY(query.step_row());
  return query.column_optional_text(0);
}

std::string_view study_time_activity_text(StudyTimeActivity activity) {
  switch (activity) {
    case StudyTimeActivity::Wanikani: return "wanikani";
    case StudyTimeActivity::YarnoCards: return "yarnoCards";
    case StudyTimeActivity::Immersion: return "immersion";
  }
  // This is reached only for a value outside the three enumerators.
  return "immersion";
}

Result<std::string> record_study_time_with_policy(Connection& connection, StudyTimeActivity activity, UtcTime now,
                                                  bool always_new) {
  const std::string now_text = format_rfc3339(now);
  const std::string window_start = format_rfc3339(now - kExtensionWindow);
  const std::string_view activity_text = study_time_activity_text(activity);

  YARNO_TRY_ASSIGN(std::optional<std::string> account, current_study_time_account_tx(connection));

  // Example: now 12:00:00 gives a window start of 11:55:00. A newest segment last active at
  // 11:57:30 moves to 12:00:00. One at 11:54:59, one dated after now, or a deleted one is left
  // alone, and a new segment follows. The newest is chosen before deleted_at is checked, so a
  // deleted newest segment blocks extending older ones.
  if (!always_new) {
    // Only the newest segment is a candidate; its last activity must lie inside the window,
    // compared as text like every stored time.
    YARNO_TRY_ASSIGN(int extended,
                     connection.execute(std::string("UPDATE study_time_segments SET last_active_at=?3 WHERE uid=("
                                                    "SELECT uid FROM study_time_segments WHERE ") +
                                            kNewestSegmentFilter + ") AND last_active_at>=?4 AND last_active_at<=?3 AND deleted_at IS NULL",
                                        activity_text, account, now_text, window_start));
    // execute reports only a row count, so the uid is read back with the same filter. The extended
    // row is still the newest.
    if (extended > 0) {
      YARNO_TRY_ASSIGN(Statement newest, connection.prepare(std::string("SELECT uid FROM study_time_segments WHERE ") +
                                                           kNewestSegmentFilter));
      YARNO_TRY(newest.bind_all(activity_text, account));
      YARNO_TRY(newest.step_row());
      YARNO_TRY_ASSIGN(std::string uid, newest.column_text(0));
      YARNO_TRY(queue_segment(connection, uid, account, now_text));
      return uid;
    }
  }
  // A new segment starts and ends at now, which is why ?3 is used for both time columns.
  std::string uid = new_uid_v7();
  YARNO_TRY(connection.execute(
      "INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,sync_account_id,language_code) "
      "VALUES(?1,?2,?3,?3,?4,'ja')",
      uid, activity_text, now_text, account));
  YARNO_TRY(queue_segment(connection, uid, account, now_text));
  return uid;
}

Status record_immersion_time(Database& database, UtcTime now) { return record_immersion(database, now, false); }

Status record_new_immersion_time_segment(Database& database, UtcTime now) {
  return record_immersion(database, now, true);
}

Status record_anime_immersion_time(Database& database, std::string_view episode_uid, UtcTime now, bool always_new) {
  // The episode uid is checked before any transaction opens.
  if (!Uuid::parse(episode_uid)) return AppError::InvalidImport;
  return database.in_transaction([&](Connection& connection) -> Status {
    YARNO_TRY_ASSIGN(std::string segment,
                     record_study_time_with_policy(connection, StudyTimeActivity::Immersion, now, always_new));
    // When the episode has no media link, the SELECT yields no row and nothing is inserted. The
    // segment is still recorded. OR IGNORE skips the insert when it conflicts with an existing
    // row.
    YARNO_TRY(connection.execute(kInsertAnimeContext, segment, episode_uid, format_rfc3339(now)));
    return {};
  });
}

Result<bool> study_time_account_is(Database& database, std::int64_t account_id) {
  return database.with_connection([&](Connection& connection) -> Result<bool> {
    YARNO_TRY_ASSIGN(auto account, current_study_time_account_tx(connection));
    // The account is stored as decimal text, so 42 matches only "42".
    return account.has_value() && *account == std::to_string(account_id);
  });
}

Status select_study_time_account(Database& database, std::int64_t account_id) {
  if (account_id <= 0) return AppError::UnsupportedDatabaseVersion;
  const std::string account = std::to_string(account_id);
  // The four writes share one transaction, so a failure leaves no half-assigned account.
  return database.in_transaction([&](Connection& connection) -> Status {
    // An existing sync state row for this account keeps its cursor. A new one starts at 0.
    YARNO_TRY(connection.execute(
        "INSERT INTO study_time_sync_state(account_id,cursor) VALUES(?1,0) ON CONFLICT(account_id) DO NOTHING", account));
    // Segments and outbox rows recorded without an account are taken over by this one. Rows of
    // other accounts stay as they are.
    YARNO_TRY(connection.execute("UPDATE study_time_segments SET sync_account_id=?1 WHERE sync_account_id IS NULL",
                                 account));
    YARNO_TRY(connection.execute("UPDATE study_time_outbox SET account_id=?1 WHERE account_id IS NULL", account));
    YARNO_TRY(connection.execute("UPDATE current_study_time_account SET account_id=?1 WHERE id=1", account));
    return {};
  });
}

// Only the current account is cleared. Existing segments keep theirs, and segments recorded
// afterwards get none until an account is selected.
Status clear_study_time_account(Database& database) {
  return database.with_connection([](Connection& connection) -> Status {
    YARNO_TRY(connection.execute("UPDATE current_study_time_account SET account_id=NULL WHERE id=1"));
    return {};
  });
}

}  // namespace yarno::database
