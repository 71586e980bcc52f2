#pragma once
// The store side of the study-time sync: the pending operations of the current account with
// its cursor, and applying the service's answer (acknowledgements, remote changes, the new
// cursor) in one transaction that a refused answer leaves without a trace.

#include <cstdint>
#include <vector>

#include "core/clock.hpp"
#include "database/database.hpp"
#include "domain/study_time_sync.hpp"

namespace yarno::database {

using domain::PendingStudyTimeSync;
using domain::RemoteStudyTimeSegment;
using domain::StudyTimeAcknowledgement;
using domain::StudyTimeSyncOperation;
using domain::StudyTimeSyncSegment;

inline constexpr std::size_t kMaxSyncOperations = 100;
inline constexpr std::size_t kMaxSyncAcknowledgements = 100;
inline constexpr std::size_t kMaxSyncChanges = 500;

// The current account's cursor and its 100 oldest pending operations (by creation time, then
// operation uid). Nobody signed in: cursor 0 and no operations. A missing cursor row is the
// database error.
Result<PendingStudyTimeSync> pending_study_time_sync(Database& database);

// Checks one remote segment without the database: RFC 3339 times with the last activity not
// before the start, a UUID, a known activity, language "ja", revision and cursor of 1 or more.
// Anything else is "unsupported database version".
Status validate_remote_segment(const RemoteStudyTimeSegment& segment);

// Writes one validated remote segment inside the caller's transaction. Its times are stored
// in the one UTC form. A uid of another account (or of no account) or of another language is
// "unsupported database version"; a segment with a pending local change, or a stored revision
// not below the remote one, stays as it is.
Status apply_remote_segment(Connection& connection, const RemoteStudyTimeSegment& segment);

// Applies an answer: the cursor rules, then every acknowledgement (settling its outbox row and
// adopting the service's segment), then every change, then the cursor, in one transaction.
// Any refusal ("unsupported database version") or failure leaves the database as it was.
// `now` dates a local twin that is set aside with a deletion mark when both it and the
// service's segment carry an anime context.
Status apply_study_time_sync(Database& database, const std::vector<StudyTimeAcknowledgement>& acknowledgements,
                             const std::vector<RemoteStudyTimeSegment>& changes, std::int64_t cursor, UtcTime now);

}  // namespace yarno::database
