/*
 * Records anime watching as append-only rows: playback attempts for a local episode that has a
 * media link, completions that must rest on an ended attempt of the same anime episode with the
 * same reason, and undo rows that hide a completion without deleting it. The private mark_watched
 * path finds the linked anime episode in the study language and writes a 1 ms "manual" attempt
 * plus its completion in one transaction. It then optionally queues a provider progress intent
 * through enqueue_guarded. Undo adds an undo row for the newest live completion and settles that
 * completion's open outbox rows. The public functions check UUIDs, reasons and keys before opening
 * a connection.
 */
#include "database/playback_history.hpp"

#include "core/uuid.hpp"
#include "database/anime_text.hpp"
#include "database/progress_outbox.hpp"
#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

// The media link of local episode ?1 whose local language is ?2 and whose anime episode has
// the same language.
constexpr const char* kLinkedEpisodes =
    "FROM anime_episode_media_links ml "
    "JOIN immersion_episodes e ON e.uid=ml.immersion_episode_uid AND e.language_code=?2 "
    "JOIN anime_episodes ae ON ae.uid=ml.anime_episode_uid AND ae.language_code=e.language_code "
    "WHERE ml.immersion_episode_uid=?1 ";

// Inserts completion ?1 of attempt ?3 when the attempt belongs to anime episode ?2, ended
// with reason ?5 and ended no later than ?4.
constexpr const char* kInsertCompletion =
    "INSERT INTO anime_episode_completions(uid,anime_episode_uid,playback_attempt_uid,completed_at,completion_reason) "
    "SELECT ?1,a.anime_episode_uid,a.uid,?4,?5 FROM anime_playback_attempts a WHERE a.uid=?3 "
    "AND a.anime_episode_uid=?2 AND a.ended_reason=?5 AND julianday(a.ended_at)<=julianday(?4)";

// Column order must match the SELECT in latest_live_completion; the first column that cannot be
// read as text ends the read with its error.
Result<AnimeCompletionRecord> completion_row(const Statement& row) {
  AnimeCompletionRecord record;
  YARNO_TRY_ASSIGN(record.uid, row.column_text(0));
  YARNO_TRY_ASSIGN(record.anime_episode_uid, row.column_text(1));
  YARNO_TRY_ASSIGN(record.playback_attempt_uid, row.column_text(2));
  YARNO_TRY_ASSIGN(record.completed_at, row.column_text(3));
  YARNO_TRY_ASSIGN(record.completion_reason, row.column_text(4));
  return record;
}

// The newest completion without undo of the anime episode the local episode is linked to.
Result<std::optional<AnimeCompletionRecord>> latest_live_completion(Connection& connection,
                                                                    std::string_view episode_uid) {
  // The scalar subquery finds the anime episode linked to the local episode. Completions with
  // equal completed_at are ordered by uid descending, so the same row comes back every time.
  YARNO_TRY_ASSIGN(Statement latest, connection.prepare(
      "SELECT c.uid,c.anime_episode_uid,c.playback_attempt_uid,c.completed_at,c.completion_reason "
      "FROM anime_episode_completions c WHERE c.anime_episode_uid=(SELECT ae.uid " +
      std::string(kLinkedEpisodes) +
      ") AND NOT EXISTS(SELECT 1 FROM anime_episode_completion_undos u WHERE u.completion_uid=c.uid) "
      "ORDER BY c.completed_at DESC, c.uid DESC LIMIT 1"));
  // ?1 and ?2 are the local episode and study language used by kLinkedEpisodes; the outer query
  // has no other placeholders.
  YARNO_TRY(latest.bind_all(episode_uid, default_study_language_code()));
  YARNO_TRY_ASSIGN(bool found, latest.step());
  // No link, a link in another language, or only undone completions all give an empty optional.
  if (!found) return std::optional<AnimeCompletionRecord>();
  YARNO_TRY_ASSIGN(auto record, completion_row(latest));
  return std::optional<AnimeCompletionRecord>(std::move(record));
}

// Queues the provider intent of a new completion and lets the guard decide whether it stays
// pending. Answers the queued flag.
Result<bool> enqueue_guarded(Connection& connection, std::string_view provider_key, const AnimeCompletionRecord& completion,
                             const ProgressGuard& guard) {
  // The insert yields 0 when the provider has no confirmed, unsuperseded link for the series. It
  // also yields 0 when an intent exists for this anime episode whose completion was not undone.
  // Then nothing new is pending, and the guard is not asked.
  YARNO_TRY_ASSIGN(int inserted, enqueue_anime_provider_episode_completed_tx(connection, provider_key, completion.uid,
                                                                             completion.completed_at));
  if (inserted == 0) return false;
  // An empty guard counts as approval. The guard is asked at most once, and only after a row was
  // really inserted.
  if (guard && guard()) return true;
  // A refusing guard settles the row just written as satisfied in the same transaction and clears
  // its retry time, so the due query never picks it up. The function then answers false as if
  // nothing were queued.
  YARNO_TRY(connection.execute(
      "UPDATE anime_provider_progress_outbox SET status='satisfied',updated_at=?3,last_error=?4,next_attempt_at=NULL "
      "WHERE completion_uid=?1 AND provider_key=?2 AND status='pending'",
      completion.uid, provider_key, completion.completed_at, kOutboxConnectionChangedError));
  return false;
}

// A live completion is answered with queued=false and nothing is written. Otherwise a synthetic
// attempt and its completion are created, and the optional key decides whether a provider intent
// is queued.
Result<AnimeCompletionOutcome> mark_watched(Database& database, std::string_view episode_uid,
                                            const std::optional<std::string>& provider_key, UtcTime completed_at,
                                            const ProgressGuard& guard) {
  // Read once so the link lookup and the attempt insert bind the same language.
  const std::string_view language = default_study_language_code();
  return database.in_transaction([&](Connection& connection) -> Result<AnimeCompletionOutcome> {
    YARNO_TRY_ASSIGN(auto existing, latest_live_completion(connection, episode_uid));
    // Returning here also skips the provider queue, so repeating "mark watched" never queues a
    // second intent for the same live completion.
    if (existing) return AnimeCompletionOutcome{std::move(*existing), false};

    // Both uids are made up front because the attempt insert and the completion insert refer to
    // each other. anime_episode_uid is filled from the link query below.
    AnimeCompletionRecord completion{new_uid_v7(), {}, new_uid_v7(), format_rfc3339(completed_at), "manual"};
    YARNO_TRY_ASSIGN(Statement link, connection.prepare(std::string("SELECT ae.uid ") + kLinkedEpisodes));
    YARNO_TRY(link.bind_all(episode_uid, language));
    YARNO_TRY(link.step_row());
    YARNO_TRY_ASSIGN(completion.anime_episode_uid, link.column_text(0));

    // The synthetic attempt starts and ends at the completion time with duration and covered time
    // of 1 ms and ended_reason 'manual'. This is what lets kInsertCompletion accept it: the
    // reasons match, and ended_at equals completed_at, so
    // julianday(ended_at)<=julianday(completed_at) holds. exactly_one is given InvalidImport as
    // its error.
    YARNO_TRY(exactly_one(
        connection.execute(
            "INSERT INTO anime_playback_attempts(uid,anime_episode_uid,immersion_episode_uid,started_at,"
            "last_observed_at,duration_ms,covered_ms,ended_at,ended_reason) "
            "SELECT ?3,ae.uid,e.uid,?4,?4,1,1,?4,'manual' " + std::string(kLinkedEpisodes),
            episode_uid, language, completion.playback_attempt_uid, completion.completed_at),
        AppError::InvalidImport));
    // The completion reason is "manual", the same text as the attempt's ended_reason written just
    // above, so the checks in kInsertCompletion pass against that attempt.
    YARNO_TRY(exactly_one(connection.execute(kInsertCompletion, completion.uid, completion.anime_episode_uid,
                                             completion.playback_attempt_uid, completion.completed_at,
                                             completion.completion_reason),
                          AppError::InvalidImport));
    bool queued = false;
    // The without-outbox variant passes no key, so queued stays false and the guard is never
    // consulted.
    if (provider_key) {
      YARNO_TRY_ASSIGN(queued, enqueue_guarded(connection, *provider_key, completion, guard));
    }
    return AnimeCompletionOutcome{std::move(completion), queued};
  });
}

}  // namespace

// Exact, case-sensitive match: "EOF" or " eof" are rejected. "error" and "stopped" are valid
// attempt endings but not completion reasons, so attempts ended that way cannot carry a
// completion.
Result<std::string> validated_completion_reason(std::string_view text) {
  if (text == "eof" || text == "coverage" || text == "manual") return std::string(text);
  return AppError::InvalidImport;
}

// The INSERT ... SELECT copies both uids from the media link row, so an unlinked pair inserts no
// row and fails with InvalidImport. The answer is built in memory, not re-read: duration, covered
// time and end fields keep the struct's defaults.
Result<AnimePlaybackAttemptRecord> start_anime_playback_attempt(Database& database, std::string_view anime_episode_uid,
                                                                std::string_view episode_uid, UtcTime started_at) {
  YARNO_TRY(require_uuid(anime_episode_uid));
  YARNO_TRY(require_uuid(episode_uid));
  AnimePlaybackAttemptRecord record;
  record.uid = new_uid_v7();
  record.anime_episode_uid = anime_episode_uid;
  record.immersion_episode_uid = episode_uid;
  record.started_at = format_rfc3339(started_at);
  record.last_observed_at = record.started_at;
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    return exactly_one(
        connection.execute(
            "INSERT INTO anime_playback_attempts(uid,anime_episode_uid,immersion_episode_uid,started_at,last_observed_at) "
            "SELECT ?1,anime_episode_uid,immersion_episode_uid,?4,?4 FROM anime_episode_media_links "
            "WHERE anime_episode_uid=?2 AND immersion_episode_uid=?3",
            record.uid, anime_episode_uid, episode_uid, record.started_at),
        AppError::InvalidImport);
  }));
  return record;
}

Result<AnimePlaybackAttemptRecord> finish_anime_playback_attempt(Database& database, std::string_view attempt_uid,
                                                                 UtcTime ended_at,
                                                                 std::optional<std::uint64_t> duration_ms,
                                                                 std::uint64_t covered_ms, std::string_view reason) {
  YARNO_TRY(require_uuid(attempt_uid));
  // A duration of 0 or 86,400,001 ms is rejected; an unknown duration is stored as NULL.
  if (duration_ms && (*duration_ms < 1 || *duration_ms > kMaxPlaybackMs)) return AppError::InvalidImport;
  // With a duration of 4,000 ms, a covered time of 5,000 is rejected. Without a duration, covered
  // time is bounded only by kMaxPlaybackMs.
  if (covered_ms > kMaxPlaybackMs || (duration_ms && covered_ms > *duration_ms)) return AppError::InvalidImport;
  if (reason != "eof" && reason != "error" && reason != "manual" && reason != "stopped" && reason != "coverage")
    return AppError::InvalidImport;
  std::optional<std::int64_t> duration;
  // The value is at most 86,400,000 here, so the signed 64-bit cast keeps it unchanged.
  if (duration_ms) duration = static_cast<std::int64_t>(*duration_ms);
  const std::string time = format_rfc3339(ended_at);
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    // "ended_at IS NULL" limits finishing to once: a second call, or an unknown uid, updates no
    // row and fails. last_observed_at moves to the end time as well.
    return exactly_one(connection.execute("UPDATE anime_playback_attempts SET last_observed_at=?2,ended_at=?2,"
                                          "duration_ms=?3,covered_ms=?4,ended_reason=?5 "
                                          "WHERE uid=?1 AND ended_at IS NULL",
                                          attempt_uid, time, duration, static_cast<std::int64_t>(covered_ms), reason),
                       AppError::InvalidImport);
  }));
  // Re-read so the answer carries the stored started_at and ids along with the new end fields.
  return anime_playback_attempt(database, attempt_uid);
}

Result<AnimePlaybackAttemptRecord> anime_playback_attempt(Database& database, std::string_view attempt_uid) {
  YARNO_TRY(require_uuid(attempt_uid));
  return database.with_connection([&](Connection& connection) -> Result<AnimePlaybackAttemptRecord> {
    YARNO_TRY_ASSIGN(Statement query, connection.prepare(
        "SELECT uid,anime_episode_uid,immersion_episode_uid,started_at,last_observed_at,duration_ms,covered_ms,"
        "ended_at,ended_reason FROM anime_playback_attempts WHERE uid=?1"));
    YARNO_TRY(query.bind_all(attempt_uid));
    YARNO_TRY_ASSIGN(bool found, query.step());
    // An unknown uid is reported as InvalidImport rather than an empty result.
    if (!found) return AppError::InvalidImport;
    AnimePlaybackAttemptRecord record;
    YARNO_TRY_ASSIGN(record.uid, query.column_text(0));
    YARNO_TRY_ASSIGN(record.anime_episode_uid, query.column_text(1));
    YARNO_TRY_ASSIGN(record.immersion_episode_uid, query.column_text(2));
    YARNO_TRY_ASSIGN(record.started_at, query.column_text(3));
    YARNO_TRY_ASSIGN(record.last_observed_at, query.column_text(4));
    // duration_ms is NULL while unknown; covered_ms is read as a plain integer.
    YARNO_TRY_ASSIGN(record.duration_ms, query.column_optional_int(5));
    YARNO_TRY_ASSIGN(record.covered_ms, query.column_int(6));
    YARNO_TRY_ASSIGN(record.ended_at, query.column_optional_text(7));
    YARNO_TRY_ASSIGN(record.ended_reason, query.column_optional_text(8));
    return record;
  });
}

Result<AnimeCompletionRecord> record_anime_episode_completion(Database& database, std::string_view anime_episode_uid,
                                                              std::string_view attempt_uid, std::string_view reason,
                                                              UtcTime completed_at) {
  YARNO_TRY(require_uuid(anime_episode_uid));
  YARNO_TRY(require_uuid(attempt_uid));
  YARNO_TRY_ASSIGN(std::string valid_reason, validated_completion_reason(reason));
  AnimeCompletionRecord completion{new_uid_v7(), std::string(anime_episode_uid), std::string(attempt_uid),
                                   format_rfc3339(completed_at), valid_reason};
  YARNO_TRY(database.with_connection([&](Connection& connection) -> Status {
    // No row is inserted when the attempt is missing, belongs to another anime episode, did not
    // end with exactly this reason, or ended after completed_at. Each of these cases becomes
    // InvalidImport.
    return exactly_one(connection.execute(kInsertCompletion, completion.uid, completion.anime_episode_uid,
                                          completion.playback_attempt_uid, completion.completed_at,
                                          completion.completion_reason),
                       AppError::InvalidImport);
  }));
  return completion;
}

Result<AnimeCompletionOutcome> record_anime_episode_completion_with_progress_guard(
    Database& database, std::string_view anime_episode_uid, std::string_view attempt_uid, std::string_view reason,
    std::string_view provider_key, UtcTime completed_at, const ProgressGuard& guard) {
  YARNO_TRY(require_uuid(anime_episode_uid));
  YARNO_TRY(require_uuid(attempt_uid));
  YARNO_TRY_ASSIGN(std::string valid_reason, validated_completion_reason(reason));
  // Checked before the transaction so a bad key writes nothing.
  YARNO_TRY_ASSIGN(std::string key, validated_provider_key(provider_key));
  AnimeCompletionRecord completion{new_uid_v7(), std::string(anime_episode_uid), std::string(attempt_uid),
                                   format_rfc3339(completed_at), valid_reason};
  // The completion insert and the intent insert run inside one in_transaction call.
  return database.in_transaction([&](Connection& connection) -> Result<AnimeCompletionOutcome> {
    YARNO_TRY(exactly_one(connection.execute(kInsertCompletion, completion.uid, completion.anime_episode_uid,
                                             completion.playback_attempt_uid, completion.completed_at,
                                             completion.completion_reason),
                          AppError::InvalidImport));
    YARNO_TRY_ASSIGN(bool queued, enqueue_guarded(connection, key, completion, guard));
    return AnimeCompletionOutcome{completion, queued};
  });
}

Result<AnimeCompletionOutcome> mark_anime_episode_watched_inner(Database& database, std::string_view episode_uid,
                                                                std::optional<std::string_view> provider_key,
                                                                UtcTime completed_at, const ProgressGuard& guard) {
  YARNO_TRY(require_uuid(episode_uid));
  std::optional<std::string> key;
  if (provider_key) {
    // The key is validated only when given; no key means no intent is queued.
    YARNO_TRY_ASSIGN(key, validated_provider_key(*provider_key));
  }
  return mark_watched(database, episode_uid, key, completed_at, guard);
}

Result<AnimeCompletionRecord> mark_anime_episode_watched_without_progress_outbox(Database& database,
                                                                                 std::string_view episode_uid,
                                                                                 UtcTime completed_at) {
  YARNO_TRY(require_uuid(episode_uid));
  // With no key, enqueue_guarded is never reached, so the null guard is never called.
  YARNO_TRY_ASSIGN(auto outcome, mark_watched(database, episode_uid, std::nullopt, completed_at, nullptr));
  // An already live completion is answered here too, with nothing written.
  return std::move(outcome.completion);
}

Result<AnimeCompletionRecord> undo_last_anime_episode_completion(Database& database, std::string_view episode_uid,
                                                                 UtcTime undone_at) {
  YARNO_TRY(require_uuid(episode_uid));
  return database.in_transaction([&](Connection& connection) -> Result<AnimeCompletionRecord> {
    YARNO_TRY_ASSIGN(auto latest, latest_live_completion(connection, episode_uid));
    // Nothing live to undo, because the episode was never completed or every completion is already
    // undone, gives InvalidImport.
    if (!latest) return AppError::InvalidImport;
    const std::string time = format_rfc3339(undone_at);
    // Once this undo row exists, latest_live_completion skips the completion, so the next undo
    // reaches the one before it.
    YARNO_TRY(exactly_one(
        connection.execute("INSERT INTO anime_episode_completion_undos(uid,completion_uid,anime_episode_uid,undone_at,"
                           "reason) VALUES(?1,?2,?3,?4,'manual_undo')",
                           new_uid_v7(), latest->uid, latest->anime_episode_uid, time),
        AppError::InvalidImport));
    // Settles open intents of this completion for every provider; submitted and satisfied rows are
    // left as they are. No exactly_one check applies, since zero matches is normal. Settling also
    // stops these rows from blocking a later intent, because the enqueue check ignores intents of
    // undone completions.
    YARNO_TRY(connection.execute(
        "UPDATE anime_provider_progress_outbox SET status='satisfied',updated_at=?2,last_error=?3,next_attempt_at=NULL "
        "WHERE completion_uid=?1 AND status IN ('pending','failed','needs_user_action')",
        latest->uid, time, kOutboxCompletionUndoneError));
    return std::move(*latest);
  });
}

}  // namespace yarno::database
