/*
 * Reads the current account's pending outbox operations, with its cursor, for sending, and applies
 * the service's answer inside one transaction. An answer first passes the cursor checks. Each
 * acknowledgement is then settled: its outbox row is removed, a local twin stored under another
 * uid is merged into the service's segment or set aside, and the service's segment is written
 * through apply_remote_segment. Remote changes are then validated and written the same way, and
 * the stored cursor moves last. Every read and write goes through the CURRENT_ACCOUNT subquery,
 * which ties it to the single row with id 1 of current_study_time_account.
 */
#include "database/study_time_sync.hpp"

#include "core/uuid.hpp"
#include "database/study_time.hpp"

namespace yarno::database {

namespace {

// The current account inside a statement; NULL while nobody is signed in.
#define CURRENT_ACCOUNT "(SELECT account_id FROM current_study_time_account WHERE id=1)"

// Each row pairs an outbox operation with its segment's current content, and server_revision is
// sent as the base revision. The operation uid breaks ties between equal creation times, so the
// order is fixed. The limit of 100 equals kMaxSyncOperations. ?1 takes the account text from
// current_study_time_account_tx.
constexpr const char* kPendingSelect =
    "SELECT o.operation_uid,s.uid,s.language_code,s.activity,s.started_at,s.last_active_at,s.deleted_at,"
    "s.server_revision FROM study_time_outbox o JOIN study_time_segments s ON s.uid=o.segment_uid "
    "WHERE o.account_id=?1 AND s.language_code='ja' ORDER BY o.created_at,o.operation_uid LIMIT 100";

// A live immersion segment of the current account with R's start and last activity to the
// whole second. `?1` uid, `?2` language, `?3` start, `?4` last activity.
constexpr const char* kLiveTwinOfRemote =
    "EXISTS(SELECT 1 FROM study_time_segments WHERE uid=?1 AND activity='immersion' AND language_code=?2 "
    "AND deleted_at IS NULL AND sync_account_id IS " CURRENT_ACCOUNT " "
    "AND strftime('%s',started_at)=strftime('%s',?3) AND strftime('%s',last_active_at)=strftime('%s',?4))";

// The same three texts that study_time_activity_text produces; any other activity text makes a
// remote segment invalid.
bool is_activity(std::string_view text) { return text == "yarnoCards" || text == "immersion" || text == "wanikani"; }

// Remote times are kept in the one UTC form, which the extension rule and the table's
// `last_active_at >= started_at` check compare as text. A deletion mark that is not a time
// is kept as received.
std::string utc_text(const std::string& text) {
  auto parsed = parse_rfc3339(text);
  return parsed ? format_rfc3339(*parsed) : text;
}
// An absent deletion mark stays absent, so it is stored as NULL.
std::optional<std::string> utc_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return utc_text(*text);
}

// Compares instants rather than texts, so two spellings of the same instant match. A side that
// does not parse never matches, not even an identical text.
bool same_instant(const std::string& a, const std::string& b) {
  auto left = parse_rfc3339(a);
  auto right = parse_rfc3339(b);
  return left && right && *left == *right;
}

// Expects exactly one row and reads its first column as an integer, so every caller wraps its
// condition in SELECT EXISTS(...), which always yields one row of 0 or 1.
Result<bool> exists(Connection& connection, std::string_view sql, const auto&... args) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.bind_all(args...));
  YARNO_TRY(query.step_row());
  YARNO_TRY_ASSIGN(std::int64_t value, query.column_int(0));
  return value != 0;
}

// The local side of a pending operation, with its times as stored.
struct LocalSegment {
  std::string uid;
  std::string language_code;
  std::string activity;
  std::string started_at;
  std::string last_active_at;
  std::optional<std::string> deleted_at;
};

// Matches only an outbox row of the current account. No row (already settled, or another
// account's) gives an empty optional, which settle treats as nothing to do.
Result<std::optional<LocalSegment>> pending_operation(Connection& connection, const std::string& operation_uid) {
  YARNO_TRY_ASSIGN(Statement query,
                   connection.prepare("SELECT s.uid,s.language_code,s.activity,s.started_at,s.last_active_at,"
                                      "s.deleted_at FROM study_time_outbox o JOIN study_time_segments s "
                                      "ON s.uid=o.segment_uid WHERE o.operation_uid=?1 AND o.account_id IS " CURRENT_ACCOUNT));
  YARNO_TRY(query.bind_all(operation_uid));
  YARNO_TRY_ASSIGN(bool row, query.step());
  if (!row) return std::optional<LocalSegment>{};
  LocalSegment local;
  YARNO_TRY_ASSIGN(local.uid, query.column_text(0));
  YARNO_TRY_ASSIGN(local.language_code, query.column_text(1));
  YARNO_TRY_ASSIGN(local.activity, query.column_text(2));
  YARNO_TRY_ASSIGN(local.started_at, query.column_text(3));
  YARNO_TRY_ASSIGN(local.last_active_at, query.column_text(4));
  YARNO_TRY_ASSIGN(local.deleted_at, query.column_optional_text(5));
  return std::optional<LocalSegment>(std::move(local));
}

// True only for a live immersion segment whose language, activity and start and last-activity
// instants equal the remote ones, with neither side carrying a deletion mark. Every other pairing
// under different uids is refused by settle.
bool same_content(const LocalSegment& local, const RemoteStudyTimeSegment& remote) {
  return local.language_code == remote.language_code && local.activity == remote.activity &&
         local.deleted_at == remote.deleted_at && same_instant(local.started_at, remote.started_at) &&
         same_instant(local.last_active_at, remote.last_active_at) && local.activity == "immersion" &&
         !local.deleted_at;
}

// The cursor must never go back. Each change's cursor must be above the previous one, starting
// from the stored cursor, and not above the answer's cursor. The last change must land exactly on
// the answer's cursor. Example: stored 10 with changes 11 and 13 passes with cursor 13 but fails
// with 14. No changes with cursor 12 fails, because only 10 is allowed.
Status check_cursors(std::int64_t stored, const std::vector<RemoteStudyTimeSegment>& changes, std::int64_t cursor) {
  if (cursor < stored) return AppError::UnsupportedDatabaseVersion;
  std::int64_t previous = stored;
  for (const RemoteStudyTimeSegment& change : changes) {
    if (change.cursor <= previous || change.cursor > cursor) return AppError::UnsupportedDatabaseVersion;
    previous = change.cursor;
  }
  if (changes.empty() ? cursor != stored : changes.back().cursor != cursor) {
    return AppError::UnsupportedDatabaseVersion;
  }
  return {};
}

// Settles one acknowledged operation; an operation no longer pending is skipped whole.
Status settle(Connection& connection, const StudyTimeAcknowledgement& acknowledgement, const std::string& now_text) {
  const auto& [operation_uid, remote] = acknowledgement;
  // A malformed acknowledgement is refused before anything is read or written.
  YARNO_TRY(validate_remote_segment(remote));
  YARNO_TRY_ASSIGN(std::optional<LocalSegment> local, pending_operation(connection, operation_uid));
  if (!local) return {};
  // When the service answers under a different uid, the pairing must pass same_content. Otherwise
  // the whole answer is refused and the transaction undoes every earlier step.
  const bool by_uid = local->uid == remote.uid;
  if (!by_uid && !same_content(*local, remote)) return AppError::UnsupportedDatabaseVersion;
  // The outbox row goes first. apply_remote_segment's upsert skips any segment that still has an
  // outbox row, so without this delete the acknowledged revision would not be stored.
  YARNO_TRY(connection.execute("DELETE FROM study_time_outbox WHERE operation_uid=?1", operation_uid));
  if (!by_uid) {
    const std::string started = utc_text(remote.started_at);
    const std::string last_active = utc_text(remote.last_active_at);
    // Asks whether the service's uid is already stored locally as a live immersion segment of this
    // account with the same whole-second times. If it is not, the local segment stays. Its outbox
    // row is now gone, so apply_remote_segment's own twin path may take it over.
    YARNO_TRY_ASSIGN(bool twin_exists, exists(connection, std::string("SELECT ") + kLiveTwinOfRemote, remote.uid,
                                              remote.language_code, started, last_active));
    if (twin_exists) {
      constexpr const char* kHasContext = "SELECT EXISTS(SELECT 1 FROM study_time_segment_anime_context "
                                          "WHERE segment_uid=?1)";
      YARNO_TRY_ASSIGN(bool remote_context, exists(connection, kHasContext, remote.uid));
      // The local anime context moves to the service's uid only when that uid has none, so the
      // stored segment keeps the context it already had.
      if (!remote_context) {
        YARNO_TRY(connection.execute("UPDATE study_time_segment_anime_context SET segment_uid=?2 WHERE segment_uid=?1",
                                     local->uid, remote.uid));
      }
      // After the move, a context still under the local uid means both segments had one.
      YARNO_TRY_ASSIGN(bool local_context, exists(connection, kHasContext, local->uid));
      if (local_context) {
        // Both carry a context, which may never be deleted: the local twin is set aside with a
        // deletion mark instead, so the answer still commits and the twin is not sent again.
        YARNO_TRY(connection.execute("UPDATE study_time_segments SET deleted_at=?2 WHERE uid=?1", local->uid,
                                     now_text));
      } else {
        // No context is left on the local twin, so the row is removed outright.
        YARNO_TRY(connection.execute("DELETE FROM study_time_segments WHERE uid=?1", local->uid));
      }
    }
  }
  // Also runs for a matching uid, so the acknowledged revision is stored, subject to the upsert
  // rule.
  return apply_remote_segment(connection, remote);
}

}  // namespace

// Uses one connection without a transaction. With nobody signed in, it returns a default
// PendingStudyTimeSync.
Result<PendingStudyTimeSync> pending_study_time_sync(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<PendingStudyTimeSync> {
    PendingStudyTimeSync pending;
    YARNO_TRY_ASSIGN(std::optional<std::string> account, current_study_time_account_tx(connection));
    if (!account) return pending;
    YARNO_TRY_ASSIGN(Statement cursor, connection.prepare("SELECT cursor FROM study_time_sync_state WHERE account_id=?1"));
    YARNO_TRY(cursor.bind_all(*account));
    // Fails when the account has no cursor row.
    YARNO_TRY(cursor.step_row());
    YARNO_TRY_ASSIGN(pending.cursor, cursor.column_int(0));
    YARNO_TRY_ASSIGN(Statement rows, connection.prepare(kPendingSelect));
    YARNO_TRY(rows.bind_all(*account));
    while (true) {
      YARNO_TRY_ASSIGN(bool row, rows.step());
      if (!row) break;
      StudyTimeSyncOperation operation;
      YARNO_TRY_ASSIGN(operation.operation_id, rows.column_text(0));
      YARNO_TRY_ASSIGN(operation.segment.uid, rows.column_text(1));
      YARNO_TRY_ASSIGN(operation.segment.language_code, rows.column_text(2));
      YARNO_TRY_ASSIGN(operation.segment.activity, rows.column_text(3));
      YARNO_TRY_ASSIGN(operation.segment.started_at, rows.column_text(4));
      YARNO_TRY_ASSIGN(operation.segment.last_active_at, rows.column_text(5));
      YARNO_TRY_ASSIGN(operation.segment.deleted_at, rows.column_optional_text(6));
      YARNO_TRY_ASSIGN(operation.segment.base_revision, rows.column_int(7));
      pending.operations.push_back(std::move(operation));
    }
    return pending;
  });
}

// Every check runs before any dereference: a time that does not parse stops the expression early.
// A last activity equal to the start is accepted.
Status validate_remote_segment(const RemoteStudyTimeSegment& segment) {
  auto started = parse_rfc3339(segment.started_at);
  auto last_active = parse_rfc3339(segment.last_active_at);
  if (!started || !last_active || !Uuid::parse(segment.uid) || !is_activity(segment.activity) ||
      segment.language_code != "ja" || segment.revision <= 0 || segment.cursor <= 0 || *last_active < *started) {
    return AppError::UnsupportedDatabaseVersion;
  }
  return {};
}

Status apply_remote_segment(Connection& connection, const RemoteStudyTimeSegment& remote) {
  // IS NOT treats NULL as a value. With an account signed in, a stored segment of no account
  // counts as foreign. With nobody signed in, every segment of any account does.
  YARNO_TRY_ASSIGN(bool foreign,
                   exists(connection,
                          "SELECT EXISTS(SELECT 1 FROM study_time_segments WHERE uid=?1 "
                          "AND sync_account_id IS NOT " CURRENT_ACCOUNT ")",
                          remote.uid));
  if (foreign) return AppError::UnsupportedDatabaseVersion;
  YARNO_TRY_ASSIGN(bool other_language,
                   exists(connection,
                          "SELECT EXISTS(SELECT 1 FROM study_time_segments WHERE uid=?1 AND language_code<>?2)",
                          remote.uid, remote.language_code));
  if (other_language) return AppError::UnsupportedDatabaseVersion;

  const std::string started = utc_text(remote.started_at);
  const std::string last_active = utc_text(remote.last_active_at);
  const std::optional<std::string> deleted = utc_text(remote.deleted_at);
  // Only a live immersion segment may replace a local twin.
  if (remote.activity == "immersion" && !remote.deleted_at) {
    // Another device's equal immersion segment replaces a never-synced local one.
    YARNO_TRY_ASSIGN(Statement twin,
                     connection.prepare(
                         "SELECT s.uid FROM study_time_segments s WHERE s.activity=?2 AND s.language_code=?3 "
                         "AND s.sync_account_id IS " CURRENT_ACCOUNT " AND s.server_revision=0 AND s.deleted_at IS NULL "
                         "AND strftime('%s',s.started_at)=strftime('%s',?4) "
                         "AND strftime('%s',s.last_active_at)=strftime('%s',?5) "
                         "AND NOT EXISTS(SELECT 1 FROM study_time_outbox o WHERE o.segment_uid=s.uid) "
                         "AND NOT EXISTS(SELECT 1 FROM study_time_segments r WHERE r.uid=?1) ORDER BY s.uid LIMIT 1"));
    // The twin must never have been synced (revision 0), must have no outbox row, and may only be
    // taken when the remote uid is not stored yet. ORDER BY uid picks one fixed row when several
    // match.
    YARNO_TRY(twin.bind_all(remote.uid, remote.activity, remote.language_code, started, last_active));
    YARNO_TRY_ASSIGN(bool found, twin.step());
    if (found) {
      YARNO_TRY_ASSIGN(std::string local_uid, twin.column_text(0));
      // The remote row is inserted, the context rows are moved to it, and only then is the local
      // row removed, so the context never points at a removed uid.
      YARNO_TRY(connection.execute(
          "INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,server_revision,deleted_at,"
          "sync_account_id,language_code) VALUES(?1,?2,?3,?4,?5,NULL," CURRENT_ACCOUNT ",?6)",
          remote.uid, remote.activity, started, last_active, remote.revision, remote.language_code));
      YARNO_TRY(connection.execute("UPDATE study_time_segment_anime_context SET segment_uid=?2 WHERE segment_uid=?1",
                                   local_uid, remote.uid));
      YARNO_TRY(connection.execute("DELETE FROM study_time_segments WHERE uid=?1", local_uid));
      return {};
    }
  }
  // A new uid is inserted. An existing one is overwritten only when the remote revision is higher
  // and the segment has no pending outbox row. Example: a stored revision of 3 stays for a remote
  // 3 and is replaced by a remote 4. sync_account_id is never changed, and the foreign check has
  // already tied the row to this account.
  YARNO_TRY(connection.execute(
      "INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,server_revision,deleted_at,"
      "sync_account_id,language_code) VALUES(?1,?2,?3,?4,?5,?6," CURRENT_ACCOUNT ",?7) "
      "ON CONFLICT(uid) DO UPDATE SET activity=excluded.activity,started_at=excluded.started_at,"
      "last_active_at=excluded.last_active_at,server_revision=excluded.server_revision,"
      "deleted_at=excluded.deleted_at,language_code=excluded.language_code "
      "WHERE excluded.server_revision>study_time_segments.server_revision "
      "AND NOT EXISTS(SELECT 1 FROM study_time_outbox o WHERE o.segment_uid=study_time_segments.uid)",
      remote.uid, remote.activity, started, last_active, remote.revision, deleted, remote.language_code));
  return {};
}

Status apply_study_time_sync(Database& database, const std::vector<StudyTimeAcknowledgement>& acknowledgements,
                             const std::vector<RemoteStudyTimeSegment>& changes, std::int64_t cursor, UtcTime now) {
  // The size limits and a negative cursor are refused before any lock or transaction.
  if (changes.size() > kMaxSyncChanges || acknowledgements.size() > kMaxSyncAcknowledgements || cursor < 0) {
    return AppError::UnsupportedDatabaseVersion;
  }
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Status {
    // With nobody signed in the subquery is NULL, no row matches, and the answer fails as a
    // database error with nothing written.
    YARNO_TRY_ASSIGN(Statement stored_query,
                     connection.prepare("SELECT cursor FROM study_time_sync_state WHERE account_id=" CURRENT_ACCOUNT));
    YARNO_TRY_ASSIGN(bool found, stored_query.step());
    if (!found) return AppError::database(0, "no cursor of the current study-time account");
    YARNO_TRY_ASSIGN(std::int64_t stored, stored_query.column_int(0));
    YARNO_TRY(check_cursors(stored, changes, cursor));
    // Acknowledgements come before changes, so their outbox rows are already gone when a change
    // for the same segment is applied.
    for (const StudyTimeAcknowledgement& acknowledgement : acknowledgements) {
      YARNO_TRY(settle(connection, acknowledgement, now_text));
    }
    for (const RemoteStudyTimeSegment& change : changes) {
      // A refusal part-way through rolls back the settlements and changes already written.
      YARNO_TRY(validate_remote_segment(change));
      YARNO_TRY(apply_remote_segment(connection, change));
    }
    // The cursor<=?1 guard keeps the stored cursor from going back.
    YARNO_TRY(connection.execute("UPDATE study_time_sync_state SET cursor=?1 WHERE account_id=" CURRENT_ACCOUNT
                                 " AND cursor<=?1",
                                 cursor));
    return {};
  });
}

#undef CURRENT_ACCOUNT

}  // namespace yarno::database
