/*
 * Keeps a per-provider queue of progress intents. Rows are inserted pending next to a completion,
 * selected when due, and moved between statuses by callers with optional retry times. A
 * per-provider cooldown row defers them all together. Time comparisons use julianday() on stored
 * RFC 3339 text, with extra plain-text bounds so the index on next_attempt_at can narrow the rows
 * first. The conditional update compares every identifying field of a record read earlier, so a
 * changed row is left alone and the caller gets false. Disconnecting resets the sync mode, marks
 * open intents as needing user action and drops the cooldown in one transaction.
 */
#include "database/progress_outbox.hpp"

#include <chrono>

#include "core/uuid.hpp"
#include "database/anime_text.hpp"
#include "database/row_readers.hpp"
#include "database/settings.hpp"

namespace yarno::database {

namespace {

// The inner join exposes the link's provider_media_id; an outbox row whose link row is missing is
// never returned.
constexpr const char* kRecordSelect =
    "SELECT o.uid,o.provider_key,o.provider_link_uid,l.provider_media_id,o.completion_uid,o.anime_episode_uid,"
    "o.season_number,o.episode_number,o.episode_kind,o.status,o.attempt_count,o.last_error,o.remote_state_json "
    "FROM anime_provider_progress_outbox o JOIN anime_series_provider_links l ON l.uid=o.provider_link_uid ";

// The six assignments of a status write, as parameters ?1 to ?6.
constexpr const char* kUpdateAssignments =
    "UPDATE anime_provider_progress_outbox SET status=?1,updated_at=?2,attempt_count=attempt_count+?3,"
    "next_attempt_at=?4,last_error=?5,remote_state_json=?6 ";

// Column order follows kRecordSelect; the season number and attempt count go through column_u32.
Result<AnimeProgressOutboxRecord> record_row(const Statement& row) {
  AnimeProgressOutboxRecord record;
  YARNO_TRY_ASSIGN(record.uid, row.column_text(0));
  YARNO_TRY_ASSIGN(record.provider_key, row.column_text(1));
  YARNO_TRY_ASSIGN(record.provider_link_uid, row.column_text(2));
  YARNO_TRY_ASSIGN(record.provider_media_id, row.column_text(3));
  YARNO_TRY_ASSIGN(record.completion_uid, row.column_text(4));
  YARNO_TRY_ASSIGN(record.anime_episode_uid, row.column_text(5));
  YARNO_TRY_ASSIGN(record.season_number, column_u32(row, 6));
  YARNO_TRY_ASSIGN(record.episode_number, row.column_text(7));
  YARNO_TRY_ASSIGN(record.episode_kind, row.column_text(8));
  YARNO_TRY_ASSIGN(record.status, row.column_text(9));
  YARNO_TRY_ASSIGN(record.attempt_count, column_u32(row, 10));
  YARNO_TRY_ASSIGN(record.last_error, row.column_optional_text(11));
  YARNO_TRY_ASSIGN(record.remote_state_json, row.column_optional_text(12));
  return record;
}

// Steps until no row is left; a failed read ends the call with its error and drops the rows
// already collected.
Result<std::vector<AnimeProgressOutboxRecord>> all_rows(Statement& query) {
  std::vector<AnimeProgressOutboxRecord> records;
  for (;;) {
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) break;
    YARNO_TRY_ASSIGN(auto record, record_row(query));
    records.push_back(std::move(record));
  }
  return records;
}

// last_error must be 1 to 512 bytes and remote_state_json 2 to 4,096 bytes when present; absent
// values are allowed and store NULL.
Status validate_update(const AnimeProgressOutboxUpdate& update) {
  YARNO_TRY(validated_progress_outbox_status(update.status));
  if (update.last_error && (update.last_error->empty() || update.last_error->size() > 512))
    return AppError::InvalidImport;
  if (update.remote_state_json && (update.remote_state_json->size() < 2 || update.remote_state_json->size() > 4096))
    return AppError::InvalidImport;
  return {};
}

// The update's values in the order of kUpdateAssignments.
struct UpdateValues {
  std::string updated_at;
  std::optional<std::string> next_attempt_at;
};

// updated_at is always written; a missing next_attempt_at stores NULL, which the due query treats
// as due at once.
UpdateValues update_values(const AnimeProgressOutboxUpdate& update) {
  UpdateValues values{format_rfc3339(update.updated_at), std::nullopt};
  if (update.next_attempt_at) values.next_attempt_at = format_rfc3339(*update.next_attempt_at);
  return values;
}

// Retry and cooldown times are stored as RFC 3339 UTC text, in the program's form (offset
// +00:00, no, 3, 6 or 9 fraction digits) or the migrations' form (3 fraction digits and Z). In
// both, text order is time order down to the millisecond, while julianday() rounds to the
// millisecond. So a text bound 2 ms beyond `now` lets the index on next_attempt_at find every
// candidate, and julianday() still decides, exactly as before.
std::string text_bound_after(UtcTime now) { return format_rfc3339(now + std::chrono::milliseconds(2)); }
std::string text_bound_before(UtcTime now) { return format_rfc3339(now - std::chrono::milliseconds(2)); }

// Seconds from now to the earliest time the query finds (at least 1), or none. The query binds
// the provider, now and the text bound before now.
Result<std::optional<std::int64_t>> seconds_until_first(Database& database, const char* sql,
                                                        std::string_view provider_key, UtcTime now) {
  // Validated before any connection is taken.
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  const std::string now_text = format_rfc3339(now);
  YARNO_TRY_ASSIGN(auto earliest, database.with_connection([&](Connection& connection) -> Result<std::optional<std::string>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
    // Binds ?1 the key, ?2 now for the julianday tests, and ?3 the text bound before now for the
    // index ranges.
    YARNO_TRY(query.bind_all(key, now_text, text_bound_before(now)));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return std::optional<std::string>();
    return query.column_optional_text(0);
  }));
  // Covers both no row and a NULL time.
  if (!earliest) return std::optional<std::int64_t>();
  auto time = parse_rfc3339(*earliest);
  // Stored text that does not parse as RFC 3339 is reported as InvalidImport.
  if (!time) return AppError::InvalidImport;
  // The time is floored to whole seconds and raised to at least 1. For example, 90.7 s gives 90,
  // while 0.4 s, or a time up to 2 ms in the past let through by the text bound, gives 1.
  auto seconds = std::chrono::floor<std::chrono::seconds>(*time - now).count();
  return std::optional<std::int64_t>(seconds < 1 ? 1 : seconds);
}

}  // namespace

// Exact match against the five status names; anything else is InvalidImport.
Result<std::string> validated_progress_outbox_status(std::string_view text) {
  for (std::string_view status : {outbox_status::pending, outbox_status::failed, outbox_status::needs_user_action,
                                  outbox_status::submitted, outbox_status::satisfied})
    if (text == status) return std::string(text);
  return AppError::InvalidImport;
}

// Runs on the caller's connection, so it joins the caller's transaction, and answers 0 or 1
// inserted rows. The new row copies a cooldown still in the future as its next_attempt_at,
// otherwise NULL. It requires a confirmed, unsuperseded link for the episode's series. NOT EXISTS
// blocks a second intent of any status for the same provider and anime episode unless every
// earlier one belongs to an undone completion.
Result<int> enqueue_anime_provider_episode_completed_tx(Connection& connection, std::string_view provider_key,
                                                        std::string_view completion_uid, std::string_view created_at) {
  return connection.execute(
      "INSERT INTO anime_provider_progress_outbox(uid,provider_key,provider_link_uid,completion_uid,anime_episode_uid,"
      "intent_type,season_number,episode_number,episode_kind,status,created_at,updated_at,attempt_count,"
      "next_attempt_at,last_error,remote_state_json) "
      "SELECT ?1,l.provider_key,l.uid,c.uid,ae.uid,'episode_completed',ae.season_number,ae.episode_number,"
      "ae.episode_kind,'pending',?4,?4,0,"
      "(SELECT cd.next_attempt_at FROM anime_provider_progress_cooldowns cd WHERE cd.provider_key=l.provider_key "
      "AND julianday(cd.next_attempt_at)>julianday(?4)),NULL,NULL "
      "FROM anime_episode_completions c JOIN anime_episodes ae ON ae.uid=c.anime_episode_uid "
      "JOIN anime_series_provider_links l ON l.series_uid=ae.series_uid AND l.provider_key=?2 "
      "AND l.link_state='confirmed' AND l.superseded_at IS NULL "
      "WHERE c.uid=?3 AND NOT EXISTS(SELECT 1 FROM anime_provider_progress_outbox o WHERE o.provider_key=?2 "
      "AND o.anime_episode_uid=ae.uid AND o.intent_type='episode_completed' AND NOT EXISTS("
      "SELECT 1 FROM anime_episode_completion_undos u WHERE u.completion_uid=o.completion_uid))",
      new_uid_v7(), provider_key, completion_uid, created_at);
}

Result<std::vector<AnimeProgressOutboxRecord>> due_anime_provider_progress_outbox(Database& database,
                                                                                 std::string_view provider_key,
                                                                                 UtcTime now, std::uint32_t limit) {
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  // limit must be 1..kMaxDueOutboxRows.
  if (limit < 1 || limit > kMaxDueOutboxRows) return AppError::InvalidImport;
  const std::string now_text = format_rfc3339(now);
  const std::string bound = text_bound_after(now);
  return database.with_connection([&](Connection& connection) -> Result<std::vector<AnimeProgressOutboxRecord>> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        std::string(kRecordSelect) +
        // Two index ranges, rows never tried and rows due; one OR would scan every waiting row.
        "WHERE o.uid IN (SELECT uid FROM anime_provider_progress_outbox WHERE provider_key=?1 "
        "AND status IN ('pending','failed') AND next_attempt_at IS NULL "
        "UNION ALL SELECT uid FROM anime_provider_progress_outbox WHERE provider_key=?1 "
        "AND status IN ('pending','failed') AND next_attempt_at<?4 AND julianday(next_attempt_at)<=julianday(?2)) "
        "AND NOT EXISTS(SELECT 1 FROM anime_provider_progress_cooldowns cd WHERE cd.provider_key=?1 "
        "AND julianday(cd.next_attempt_at)>julianday(?2)) "
        "ORDER BY o.created_at, o.uid LIMIT ?3"));
    // Binds ?1 key, ?2 now, ?3 limit and ?4 the text bound after now. While the provider's
    // cooldown lies in the future, nothing is due, including rows with no retry time. Results come
    // oldest first by created_at, with uid breaking ties.
    YARNO_TRY(query.bind_all(key, now_text, limit, bound));
    return all_rows(query);
  });
}

Result<int> defer_due_anime_provider_progress_outbox(Database& database, std::string_view provider_key, UtcTime now,
                                                     UtcTime until, std::string_view error_text) {
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  if (error_text.empty() || error_text.size() > 512) return AppError::InvalidImport;
  const std::string now_text = format_rfc3339(now);
  const std::string until_text = format_rfc3339(until);
  // The cooldown only moves later. A stored 12:10 stays 12:10 when until is 12:05; only updated_at
  // changes.
  return database.with_connection([&](Connection& connection) -> Result<int> {
    // Two statements without a transaction: the cooldown stays even if moving the rows fails.
    YARNO_TRY(connection.execute(
        "INSERT INTO anime_provider_progress_cooldowns(provider_key,next_attempt_at,updated_at) VALUES(?1,?2,?3) "
        "ON CONFLICT(provider_key) DO UPDATE SET next_attempt_at=CASE WHEN "
        "julianday(excluded.next_attempt_at)>julianday(next_attempt_at) THEN excluded.next_attempt_at "
        "ELSE next_attempt_at END,updated_at=excluded.updated_at",
        key, until_text, now_text));
    // Pending and failed rows whose retry time is missing or not after until get until as their
    // retry time. Rows already waiting longer keep their later time. Status and attempt_count stay
    // as they are, and the answer is the number of rows moved.
    return connection.execute(
        "UPDATE anime_provider_progress_outbox SET updated_at=?2,next_attempt_at=?3,last_error=?4 "
        "WHERE provider_key=?1 AND status IN ('pending','failed') "
        "AND (next_attempt_at IS NULL OR julianday(next_attempt_at)<=julianday(?3))",
        key, now_text, until_text, error_text);
  });
}

// Seconds until the earliest future moment among the cooldown and the first pending and first
// failed retry times. Times at or before now are not counted; none means nothing is waiting.
Result<std::optional<std::int64_t>> next_anime_provider_progress_retry_after(Database& database,
                                                                             std::string_view provider_key,
                                                                             UtcTime now) {
  // The earliest of each waiting status is the first in its index range.
  return seconds_until_first(
      database,
      "SELECT t FROM (SELECT next_attempt_at AS t FROM anime_provider_progress_cooldowns WHERE provider_key=?1 "
      "AND julianday(next_attempt_at)>julianday(?2) "
      "UNION ALL SELECT * FROM (SELECT next_attempt_at FROM anime_provider_progress_outbox WHERE provider_key=?1 "
      "AND status='pending' AND next_attempt_at>?3 AND julianday(next_attempt_at)>julianday(?2) "
      "ORDER BY next_attempt_at LIMIT 1) "
      "UNION ALL SELECT * FROM (SELECT next_attempt_at FROM anime_provider_progress_outbox WHERE provider_key=?1 "
      "AND status='failed' AND next_attempt_at>?3 AND julianday(next_attempt_at)>julianday(?2) "
      "ORDER BY next_attempt_at LIMIT 1)) "
      "ORDER BY julianday(t), t LIMIT 1",
      provider_key, now);
}

// Looks only at the cooldown; a cooldown at or before now gives none.
Result<std::optional<std::int64_t>> next_anime_provider_progress_cooldown_after(Database& database,
                                                                                std::string_view provider_key,
                                                                                UtcTime now) {
  return seconds_until_first(database,
                             "SELECT next_attempt_at FROM anime_provider_progress_cooldowns WHERE provider_key=?1 "
                             "AND next_attempt_at>?3 AND julianday(next_attempt_at)>julianday(?2)",
                             provider_key, now);
}

// Unconditional write by uid: attempt_increment is added to attempt_count. Absent next_attempt_at,
// last_error or remote_state_json overwrite earlier values with NULL, and an unknown uid fails
// with InvalidImport.
Status update_anime_provider_progress_outbox_status(Database& database, std::string_view outbox_uid,
                                                    const AnimeProgressOutboxUpdate& update) {
  YARNO_TRY(require_uuid(outbox_uid));
  YARNO_TRY(validate_update(update));
  const UpdateValues values = update_values(update);
  return database.with_connection([&](Connection& connection) -> Status {
    return exactly_one(connection.execute(std::string(kUpdateAssignments) + "WHERE uid=?7", update.status,
                                          values.updated_at, update.attempt_increment, values.next_attempt_at,
                                          update.last_error, update.remote_state_json, outbox_uid),
                       AppError::InvalidImport);
  });
}

// Compare-and-set: the row changes only if every identifying field and the status still match what
// was read, including the link's media id. A row moved on by another writer, or a link now
// pointing at another media id, gives false. Malformed expected fields fail with an error before
// any connection is taken.
Result<bool> update_anime_provider_progress_outbox_status_if_current(Database& database,
                                                                    const AnimeProgressOutboxRecord& expected,
                                                                    const AnimeProgressOutboxUpdate& update) {
  for (const std::string* uid : {&expected.uid, &expected.provider_link_uid, &expected.completion_uid,
                                 &expected.anime_episode_uid})
    YARNO_TRY(require_uuid(*uid));
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(expected.provider_key));
  YARNO_TRY_ASSIGN(std::string media_id, validated_provider_id(expected.provider_media_id));
  YARNO_TRY_ASSIGN(std::string status, validated_progress_outbox_status(expected.status));
  YARNO_TRY_ASSIGN(std::string number, validated_episode_number(expected.episode_number));
  YARNO_TRY_ASSIGN(std::string kind, validated_episode_kind(expected.episode_kind));
  YARNO_TRY(validate_update(update));
  const UpdateValues values = update_values(update);
  return database.with_connection([&](Connection& connection) -> Result<bool> {
    YARNO_TRY_ASSIGN(int changed, connection.execute(
        std::string(kUpdateAssignments) +
            "WHERE uid=?7 AND provider_key=?8 AND provider_link_uid=?9 AND completion_uid=?10 "
            "AND anime_episode_uid=?11 AND season_number=?12 AND episode_number=?13 AND episode_kind=?14 "
            "AND status=?15 AND EXISTS(SELECT 1 FROM anime_series_provider_links l "
            "WHERE l.uid=provider_link_uid AND l.provider_media_id=?16)",
        update.status, values.updated_at, update.attempt_increment, values.next_attempt_at, update.last_error,
        update.remote_state_json, expected.uid, key, expected.provider_link_uid, expected.completion_uid,
        expected.anime_episode_uid, expected.season_number, number, kind, status, media_id));
    // Any count other than 1 answers false.
    return changed == 1;
  });
}

Result<AnimeProgressOutboxRecord> anime_provider_progress_outbox_entry(Database& database,
                                                                      std::string_view outbox_uid) {
  YARNO_TRY(require_uuid(outbox_uid));
  return database.with_connection([&](Connection& connection) -> Result<AnimeProgressOutboxRecord> {
    // A missing row, or one whose link row is gone, gives InvalidImport.
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(std::string(kRecordSelect) + "WHERE o.uid=?1"));
    YARNO_TRY(query.bind_all(outbox_uid));
    YARNO_TRY_ASSIGN(bool found, query.step());
    if (!found) return AppError::InvalidImport;
    return record_row(query);
  });
}

Result<std::optional<AnimeProgressOutboxRecord>> anime_provider_progress_outbox_for_immersion_episode(
    Database& database, std::string_view provider_key, std::string_view episode_uid) {
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  YARNO_TRY(require_uuid(episode_uid));
  return database.with_connection([&](Connection& connection) -> Result<std::optional<AnimeProgressOutboxRecord>> {
    // Finds the newest open intent of this provider for the anime episode linked to the local
    // episode. Without a link the subquery is NULL and nothing matches, so the answer is an empty
    // optional.
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        std::string(kRecordSelect) +
        "WHERE o.provider_key=?1 AND o.status IN ('pending','failed','needs_user_action') AND o.anime_episode_uid=("
        "SELECT ml.anime_episode_uid FROM anime_episode_media_links ml WHERE ml.immersion_episode_uid=?2) "
        "ORDER BY o.created_at DESC, o.uid DESC LIMIT 1"));
    YARNO_TRY(query.bind_all(key, episode_uid));
    YARNO_TRY_ASSIGN(auto rows, all_rows(query));
    if (rows.empty()) return std::optional<AnimeProgressOutboxRecord>();
    return std::optional<AnimeProgressOutboxRecord>(std::move(rows.front()));
  });
}

Status reset_anilist_progress_sync_on_disconnect(Database& database, std::string_view provider_key, UtcTime now) {
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    // Settings live in the single row id 1; the upsert creates it if absent and sets the mode back
    // to AskFirst.
    YARNO_TRY(connection.execute(
        "INSERT INTO anilist_progress_sync_settings(id,mode,updated_at) VALUES(1,?1,?2) "
        "ON CONFLICT(id) DO UPDATE SET mode=excluded.mode,updated_at=excluded.updated_at",
        stored_text(AniListProgressSyncMode::AskFirst), now_text));
    // Every open intent of this provider becomes needs_user_action with its retry time cleared.
    // The due query takes only pending and failed rows, so none of these is sent automatically.
    YARNO_TRY(connection.execute(
        "UPDATE anime_provider_progress_outbox SET status='needs_user_action',updated_at=?2,last_error=?3,"
        "next_attempt_at=NULL WHERE provider_key=?1 AND status IN ('pending','failed','needs_user_action')",
        key, now_text, kOutboxDisconnectedError));
    // The provider's cooldown is removed inside the same transaction as the mode reset and status
    // changes.
    YARNO_TRY(connection.execute("DELETE FROM anime_provider_progress_cooldowns WHERE provider_key=?1", key));
    return {};
  });
}

}  // namespace yarno::database
