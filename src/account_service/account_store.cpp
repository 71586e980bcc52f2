/*
 * Stores accounts, sessions and study-time segments through SqlBackend transactions. Each public
 * method does its reads and writes inside one transact callback and copies results out through
 * captured locals. Registration writes a confirmed or unconfirmed account, confirm_account sets
 * confirmed_at, and claim trades a hand-off hash for a session only once the account is confirmed.
 * sync takes its turn on the account's row, settles each SyncOperation through apply_operation,
 * then pages out the segments whose cursor is past the client's. apply_operation records each
 * operation id and gives every segment it writes the next value of the account's change_cursor.
 * All timestamps are RFC 3339 text and SQL compares them as text.
 */
#include "account_service/account_store.hpp"

#include <algorithm>
#include <chrono>

namespace yarno::account_service {

namespace {

// The number of newest sessions create_session keeps per account; it is bound as the LIMIT of its
// trimming subquery.
constexpr std::int64_t kMaxSessionsPerAccount = 64;
// A device that lost an answer sends the same operation again; its id is remembered this long.
constexpr auto kOperationMemory = std::chrono::hours(24 * 30);

// read_segment reads these columns by index (uid is 0, cursor is 7), so a change to this order
// must be made in both places.
constexpr std::string_view kSegmentColumns =
    "uid, language_code, activity, started_at, last_active_at, deleted_at, revision, cursor";

// Any failing column read ends the read with that error; deleted_at is the only column read as
// optional.
Result<StoredSegment> read_segment(const SqlRow& row) {
  StoredSegment segment;
  YARNO_TRY_ASSIGN(segment.uid, column_text(row, 0));
  YARNO_TRY_ASSIGN(segment.language_code, column_text(row, 1));
  YARNO_TRY_ASSIGN(segment.activity, column_text(row, 2));
  YARNO_TRY_ASSIGN(segment.started_at, column_text(row, 3));
  YARNO_TRY_ASSIGN(segment.last_active_at, column_text(row, 4));
  YARNO_TRY_ASSIGN(segment.deleted_at, column_optional_text(row, 5));
  YARNO_TRY_ASSIGN(segment.revision, column_int(row, 6));
  YARNO_TRY_ASSIGN(segment.cursor, column_int(row, 7));
  return segment;
}

// Absent text binds as SQL NULL, so the deleted_at IS NULL and confirm_code_hash=?1 tests treat it
// as missing.
SqlValue optional_value(const std::optional<std::string>& text) {
  return text ? SqlValue(*text) : SqlValue(nullptr);
}

// The where text is spliced into the statement as is; callers pass fixed clauses and bind their
// values as ?n parameters.
std::string select_segments(std::string_view where) {
  return "SELECT " + std::string(kSegmentColumns) + " FROM segments WHERE " + std::string(where);
}

// Gives an empty optional when the account has no segment with this uid. The segment upsert's
// conflict key is (account_id, uid), so the first row is the only one.
Result<std::optional<StoredSegment>> find_segment(SqlTransaction& tx, std::int64_t account, const std::string& uid) {
  YARNO_TRY_ASSIGN(auto rows, tx.query(select_segments("account_id=?1 AND uid=?2"), {account, uid}));
  if (rows.empty()) return std::optional<StoredSegment>{};
  YARNO_TRY_ASSIGN(auto segment, read_segment(rows.front()));
  return std::optional<StoredSegment>(std::move(segment));
}

// A live immersion segment of the account that covers exactly the same time: the same
// watching recorded on another device.
Result<std::optional<StoredSegment>> find_immersion_twin(SqlTransaction& tx, std::int64_t account,
                                                         const StoredSegment& sent) {
  // ORDER BY uid LIMIT 1 picks the same twin every time when several live segments share the span.
  YARNO_TRY_ASSIGN(auto rows,
                   tx.query(select_segments("account_id=?1 AND activity='immersion' AND deleted_at IS NULL "
                                            "AND language_code=?2 AND started_at=?3 AND last_active_at=?4 "
                                            "ORDER BY uid LIMIT 1"),
                            {account, sent.language_code, sent.started_at, sent.last_active_at}));
  if (rows.empty()) return std::optional<StoredSegment>{};
  YARNO_TRY_ASSIGN(auto segment, read_segment(rows.front()));
  return std::optional<StoredSegment>(std::move(segment));
}

// Revision and cursor are left unset here; apply_operation assigns them before it writes.
StoredSegment as_stored(const SegmentInput& input) {
  StoredSegment segment;
  segment.uid = input.uid;
  segment.language_code = input.language_code;
  segment.activity = input.activity;
  segment.started_at = format_rfc3339(input.started_at);
  segment.last_active_at = format_rfc3339(input.last_active_at);
  if (input.deleted_at) segment.deleted_at = format_rfc3339(*input.deleted_at);
  return segment;
}

// Compares only the content fields, not uid, revision or cursor, so apply_operation can spot a
// merge that changes nothing.
bool same_content(const StoredSegment& a, const StoredSegment& b) {
  return a.language_code == b.language_code && a.activity == b.activity && a.started_at == b.started_at &&
         a.last_active_at == b.last_active_at && a.deleted_at == b.deleted_at;
}

// What the service keeps when a device sends a segment: its values when the device saw the
// latest revision; otherwise both devices' time together (the earlier start, the later last
// activity) and a deletion from either side.
StoredSegment merged(const StoredSegment& stored, const StoredSegment& sent, std::int64_t base_revision) {
  // Example: stored revision 3 with base_revision 3 returns the device's values outright, even
  // with deleted_at absent. With base 2, starts 10:00 and 09:30 give 09:30, and last activity
  // 11:00 and 10:45 gives 11:00.
  if (base_revision == stored.revision) return sent;
  StoredSegment out = stored;
  // The texts are the one RFC 3339 form, which orders like the instants.
  out.started_at = std::min(stored.started_at, sent.started_at);
  out.last_active_at = std::max(stored.last_active_at, sent.last_active_at);
  // A stored deletion is kept, so a device that sent from an older revision cannot clear it.
  if (!out.deleted_at) out.deleted_at = sent.deleted_at;
  return out;
}

// Settles one operation; answers the segment as the service now stores it.
Result<StoredSegment> apply_operation(SqlTransaction& tx, std::int64_t account, const SyncOperation& operation,
                                      std::int64_t& cursor, const std::string& now) {
  // A remembered operation id is answered with the segment as it is now, not as it was first
  // written, and nothing is written.
  YARNO_TRY_ASSIGN(auto applied, tx.query("SELECT segment_uid FROM applied_operations "
                                          "WHERE account_id=?1 AND operation_id=?2",
                                          {account, operation.operation_id}));
  if (!applied.empty()) {
    YARNO_TRY_ASSIGN(std::string uid, column_text(applied.front(), 0));
    YARNO_TRY_ASSIGN(auto segment, find_segment(tx, account, uid));
    if (!segment) return AppError::database(0, "settled operation without its segment");
    return *segment;
  }

  StoredSegment sent = as_stored(operation.segment);
  YARNO_TRY_ASSIGN(auto existing, find_segment(tx, account, sent.uid));
  std::optional<StoredSegment> answer;
  // The twin lookup runs only for a new uid that carries a live immersion segment. A twin answers
  // the operation without storing the sent uid, so the acknowledgement carries the twin's uid.
  if (!existing && sent.activity == "immersion" && !sent.deleted_at) {
    YARNO_TRY_ASSIGN(answer, find_immersion_twin(tx, account, sent));
  }
  if (!answer) {
    StoredSegment next = existing ? merged(*existing, sent, operation.segment.base_revision) : sent;
    // A merge that changes nothing keeps revision and cursor, so sending identical data again adds
    // nothing to the change feed.
    if (existing && same_content(next, *existing)) {
      answer = *existing;
    } else {
      next.uid = sent.uid;
      // Example: existing revision 4 becomes 5, and a new uid starts at 1. Each write takes the
      // next account cursor, so the feed orders the account's writes.
      next.revision = existing ? existing->revision + 1 : 1;
      next.cursor = ++cursor;
      // Upsert on (account_id, uid), so the new case and the existing case take one statement.
      YARNO_TRY(tx.execute(
          "INSERT INTO segments (account_id, uid, language_code, activity, started_at, last_active_at, "
          "deleted_at, revision, cursor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
          "ON CONFLICT (account_id, uid) DO UPDATE SET language_code=excluded.language_code, "
          "activity=excluded.activity, started_at=excluded.started_at, last_active_at=excluded.last_active_at, "
          "deleted_at=excluded.deleted_at, revision=excluded.revision, cursor=excluded.cursor",
          {account, next.uid, next.language_code, next.activity, next.started_at, next.last_active_at,
           optional_value(next.deleted_at), next.revision, next.cursor}));
      answer = std::move(next);
    }
  }
  // Recorded for every outcome, twin and unchanged included, so a resend takes the early path.
  // segment_uid is the answered uid, which for a twin is not the sent one.
  YARNO_TRY(tx.execute("INSERT INTO applied_operations (account_id, operation_id, segment_uid, applied_at) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       {account, operation.operation_id, answer->uid, now}));
  return *answer;
}

}  // namespace

// Example: 0 becomes 1, and anything above kMaxSyncChanges becomes kMaxSyncChanges, so a reply can
// carry at least one change.
AccountStore::AccountStore(std::unique_ptr<SqlBackend> backend, std::size_t max_changes_per_reply)
    : backend_(std::move(backend)), max_changes_(std::clamp<std::size_t>(max_changes_per_reply, 1, kMaxSyncChanges)) {}

Result<RegistrationOutcome> AccountStore::register_account(const NewRegistration& r, UtcTime now) {
  RegistrationOutcome outcome = RegistrationOutcome::Created;
  const std::string created = format_rfc3339(now);
  // Without a confirmation code, the account is confirmed at its creation time.
  const SqlValue confirmed_at = r.confirm_code_hash ? SqlValue(nullptr) : SqlValue(created);
  YARNO_TRY(backend_->transact([&](SqlTransaction& tx) -> Status {
    YARNO_TRY_ASSIGN(auto rows, tx.query("SELECT CASE WHEN confirmed_at IS NULL THEN 0 ELSE 1 END FROM accounts WHERE email_key=?1",
                                         {r.email_key}));
    // Only a confirmed row stops the write. An unconfirmed one is overwritten below and still
    // reports Created.
    if (!rows.empty()) {
      YARNO_TRY_ASSIGN(std::int64_t confirmed, column_int(rows.front(), 0));
      if (confirmed != 0) {
        outcome = RegistrationOutcome::AlreadyConfirmed;
        return {};
      }
    }
    // created_at is not in the update list, so registering an unconfirmed key again keeps its
    // first creation time.
    YARNO_TRY(tx.execute(
        "INSERT INTO accounts (email, email_key, password_hash, created_at, confirmed_at, confirm_code_hash, "
        "confirm_expires_at, handoff_hash, handoff_expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (email_key) DO UPDATE SET email=excluded.email, password_hash=excluded.password_hash, "
        "confirmed_at=excluded.confirmed_at, confirm_code_hash=excluded.confirm_code_hash, "
        "confirm_expires_at=excluded.confirm_expires_at, handoff_hash=excluded.handoff_hash, "
        "handoff_expires_at=excluded.handoff_expires_at",
        {r.email, r.email_key, r.password_hash, created, confirmed_at, optional_value(r.confirm_code_hash),
         format_rfc3339(r.confirm_expires_at), r.handoff_hash, format_rfc3339(r.handoff_expires_at)}));
    return {};
  }));
  return outcome;
}

Result<bool> AccountStore::confirm_account(std::string_view code_hash, UtcTime now) {
  bool confirmed = false;
  YARNO_TRY(backend_->transact([&](SqlTransaction& tx) -> Status {
    // Success clears the code, so a second confirm with the same hash matches no row. The expiry
    // must be strictly after now.
    YARNO_TRY_ASSIGN(auto changed, tx.execute("UPDATE accounts SET confirmed_at=?2, confirm_code_hash=NULL "
                                              "WHERE confirm_code_hash=?1 AND confirm_expires_at>?2 "
                                              "AND confirmed_at IS NULL",
                                              {std::string(code_hash), format_rfc3339(now)}));
    // Only exactly one changed row counts; an unknown, expired or spent code changes 0 rows.
    confirmed = changed == 1;
    return {};
  }));
  return confirmed;
}

Result<ClaimOutcome> AccountStore::claim(std::string_view handoff_hash, const NewSession& session, UtcTime now) {
  ClaimOutcome outcome = ClaimUnknown{};
  const std::string at = format_rfc3339(now);
  YARNO_TRY(backend_->transact([&](SqlTransaction& tx) -> Status {
    // An expired hand-off matches nothing, so the outcome stays ClaimUnknown.
    YARNO_TRY_ASSIGN(auto rows, tx.query("SELECT id, email, CASE WHEN confirmed_at IS NULL THEN 0 ELSE 1 END FROM accounts "
                                         "WHERE handoff_hash=?1 AND handoff_expires_at>?2",
                                         {std::string(handoff_hash), at}));
    if (rows.empty()) return {};
    AccountIdentity identity;
    YARNO_TRY_ASSIGN(identity.account_id, column_int(rows.front(), 0));
    YARNO_TRY_ASSIGN(identity.email, column_text(rows.front(), 1));
    YARNO_TRY_ASSIGN(std::int64_t confirmed, column_int(rows.front(), 2));
    // A pending account keeps its hand-off, so the same hash can be claimed again after
    // confirmation.
    if (confirmed == 0) {
      outcome = ClaimPending{};
      return {};
    }
    // The hand-off is cleared in the same transaction as the session insert, so one hand-off
    // yields one session.
    YARNO_TRY(tx.execute("UPDATE accounts SET handoff_hash=NULL, handoff_expires_at=NULL WHERE id=?1",
                         {identity.account_id}));
    YARNO_TRY(tx.execute("INSERT INTO sessions (token_hash, account_id, created_at, expires_at) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         {session.token_hash, identity.account_id, at, format_rfc3339(session.expires_at)}));
    outcome = std::move(identity);
    return {};
  }));
  return outcome;
}

Result<std::optional<AccountRow>> AccountStore::find_account(std::string_view email_key) {
  std::optional<AccountRow> account;
  YARNO_TRY(backend_->transact([&](SqlTransaction& tx) -> Status {
    YARNO_TRY_ASSIGN(auto rows, tx.query("SELECT id, email, password_hash, CASE WHEN confirmed_at IS NULL THEN 0 ELSE 1 END "
                                         "FROM accounts WHERE email_key=?1",
                                         {std::string(email_key)}));
    if (rows.empty()) return {};
    AccountRow row;
    YARNO_TRY_ASSIGN(row.id, column_int(rows.front(), 0));
    YARNO_TRY_ASSIGN(row.email, column_text(rows.front(), 1));
    YARNO_TRY_ASSIGN(row.password_hash, column_text(rows.front(), 2));
    YARNO_TRY_ASSIGN(std::int64_t confirmed, column_int(rows.front(), 3));
    row.confirmed = confirmed != 0;
    account = std::move(row);
    return {};
  }));
  return account;
}

Status AccountStore::create_session(std::int64_t account_id, const NewSession& session, UtcTime now) {
  const std::string at = format_rfc3339(now);
  return backend_->transact([&](SqlTransaction& tx) -> Status {
    // The account's expired sessions are removed first, so they do not take any of the 64 kept
    // places.
    YARNO_TRY(tx.execute("DELETE FROM sessions WHERE account_id=?1 AND expires_at<=?2", {account_id, at}));
    YARNO_TRY(tx.execute("INSERT INTO sessions (token_hash, account_id, created_at, expires_at) "
                         "VALUES (?1, ?2, ?3, ?4)",
                         {session.token_hash, account_id, at, format_rfc3339(session.expires_at)}));
    // Keeps the 64 rows first by created_at descending, with ties ordered by token_hash, and
    // deletes the rest of the account's sessions.
    YARNO_TRY(tx.execute("DELETE FROM sessions WHERE account_id=?1 AND token_hash NOT IN ("
                         "SELECT token_hash FROM sessions WHERE account_id=?1 "
                         "ORDER BY created_at DESC, token_hash LIMIT ?2)",
                         {account_id, kMaxSessionsPerAccount}));
    return {};
  });
}

// Finds nothing for an unknown or expired token. Expiry needs expires_at strictly after now,
// matching create_session's cleanup of expires_at<=now.
Result<std::optional<AccountIdentity>> AccountStore::session_identity(std::string_view token_hash, UtcTime now) {
  std::optional<AccountIdentity> identity;
  YARNO_TRY(backend_->transact([&](SqlTransaction& tx) -> Status {
    YARNO_TRY_ASSIGN(auto rows, tx.query("SELECT a.id, a.email FROM sessions s JOIN accounts a ON a.id=s.account_id "
                                         "WHERE s.token_hash=?1 AND s.expires_at>?2",
                                         {std::string(token_hash), format_rfc3339(now)}));
    if (rows.empty()) return {};
    AccountIdentity found;
    YARNO_TRY_ASSIGN(found.account_id, column_int(rows.front(), 0));
    YARNO_TRY_ASSIGN(found.email, column_text(rows.front(), 1));
    identity = std::move(found);
    return {};
  }));
  return identity;
}

// An unknown hash changes no row and still succeeds.
Status AccountStore::delete_session(std::string_view token_hash) {
  return backend_->transact([&](SqlTransaction& tx) -> Status {
    YARNO_TRY(tx.execute("DELETE FROM sessions WHERE token_hash=?1", {std::string(token_hash)}));
    return {};
  });
}

Result<SyncReply> AccountStore::sync(std::int64_t account_id, const SyncRequest& request, UtcTime now) {
  SyncReply reply;
  const std::string at = format_rfc3339(now);
  // Operation ids applied before this instant, 30 days back, are forgotten at the end of the sync.
  const std::string forget_before = format_rfc3339(now - kOperationMemory);
  YARNO_TRY(backend_->transact([&](SqlTransaction& tx) -> Status {
    // Each run of the callback starts from an empty reply, so nothing from an earlier run of it is
    // carried over.
    reply = SyncReply{};
    // Updating the account's row first makes concurrent syncs of one account take turns.
    YARNO_TRY_ASSIGN(auto rows, tx.query("UPDATE accounts SET change_cursor=change_cursor WHERE id=?1 "
                                         "RETURNING change_cursor",
                                         {account_id}));
    // An unknown account id fails the transaction instead of answering an empty reply.
    if (rows.empty()) return AppError::database(0, "sync for a missing account");
    YARNO_TRY_ASSIGN(std::int64_t cursor, column_int(rows.front(), 0));
    const std::int64_t cursor_before = cursor;
    // Operations apply in request order, each one seeing the writes of those before it.
    for (const SyncOperation& operation : request.operations) {
      YARNO_TRY_ASSIGN(StoredSegment segment, apply_operation(tx, account_id, operation, cursor, at));
      reply.acknowledgements.push_back({operation.operation_id, std::move(segment)});
    }
    // The cursor is written back only when at least one operation wrote a segment.
    if (cursor != cursor_before) {
      YARNO_TRY(tx.execute("UPDATE accounts SET change_cursor=?2 WHERE id=?1", {account_id, cursor}));
    }
    // Pruning runs after this request's operations are recorded, so those ids stay remembered.
    YARNO_TRY(tx.execute("DELETE FROM applied_operations WHERE account_id=?1 AND applied_at<?2",
                         {account_id, forget_before}));
    // One row past the page size is fetched only to learn whether more follow. Example: with
    // max_changes_ 100, 101 rows set has_more, the 101st is dropped, and the cursor becomes the
    // 100th row's.
    YARNO_TRY_ASSIGN(auto changes,
                     tx.query(select_segments("account_id=?1 AND cursor>?2 ORDER BY cursor LIMIT ?3"),
                              {account_id, request.cursor, static_cast<std::int64_t>(max_changes_ + 1)}));
    reply.has_more = changes.size() > max_changes_;
    if (reply.has_more) changes.pop_back();
    for (const SqlRow& row : changes) {
      YARNO_TRY_ASSIGN(StoredSegment change, read_segment(row));
      reply.changes.push_back(std::move(change));
    }
    // With no changes, the client's own cursor comes back, so the next request asks from the same
    // point.
    reply.cursor = reply.changes.empty() ? request.cursor : reply.changes.back().cursor;
    return {};
  }));
  return reply;
}

}  // namespace yarno::account_service
