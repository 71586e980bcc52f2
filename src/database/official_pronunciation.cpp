/*
 * Decides whether a reading attempt's recorded pronunciation may be played, and switches a
 * session's audio. The lookup is one query that LEFT JOINs the attempt to its session, its session
 * prompt and its assignment. A missing related row therefore reaches the checks as NULL and yields
 * a reason code, not a database error. The checks run in a fixed order and return the first
 * failing reason. The switch is one conditional UPDATE judged by its changed-row count.
 */
#include "database/official_pronunciation.hpp"

namespace yarno::database {

namespace {

// The last column is 1 when this attempt has the greatest uid, in text order, among consumed
// attempts of the same session, item and question. A NULL session_uid or no consumed match makes
// the comparison NULL, and coalesce turns that into 0.
constexpr std::string_view kLookup = R"sql(
SELECT a.owner, a.question, a.consumed_at,
       s.pronunciation_audio_enabled,
       p.state,
       w.subject_type, w.pronunciation_audio_url, w.pronunciation_audio_content_type,
       coalesce(a.uid = (SELECT max(n.uid) FROM review_attempts n
                          WHERE n.owner='wanikani' AND n.session_uid=a.session_uid
                            AND n.subject_uid=a.subject_uid AND n.question=a.question
                            AND n.consumed_at IS NOT NULL), 0)
  FROM review_attempts a
  LEFT JOIN official_review_sessions s ON s.uid=a.session_uid
  LEFT JOIN official_review_session_prompts p
         ON p.session_uid=a.session_uid AND p.subject_uid=a.subject_uid AND p.question=a.question
  LEFT JOIN wanikani_assignments w ON w.uid=a.subject_uid
 WHERE a.uid=?1)sql";

OfficialPronunciationLookup unavailable(const char* reason) { return PronunciationUnavailable{reason}; }

}  // namespace

Result<OfficialPronunciationLookup> official_pronunciation_lookup(Database& database, std::string_view attempt_uid) {
  return database.with_connection([&](Connection& connection) -> Result<OfficialPronunciationLookup> {
    YARNO_TRY_ASSIGN(Statement row, connection.prepare(kLookup));
    YARNO_TRY(row.bind(1, attempt_uid));
    YARNO_TRY_ASSIGN(bool found, row.step());
    if (!found) return unavailable("attempt_not_found");
    YARNO_TRY_ASSIGN(std::string owner, row.column_text(0));
    if (owner != "wanikani") return unavailable("not_wanikani_attempt");
    YARNO_TRY_ASSIGN(std::string question, row.column_text(1));
    if (question != "reading") return unavailable("not_reading_attempt");
    // An attempt that has not been consumed cannot play audio.
    if (row.column_is_null(2)) return unavailable("attempt_not_consumed");
    YARNO_TRY_ASSIGN(std::int64_t newest, row.column_int(8));
    if (newest != 1) return unavailable("superseded_reading_attempt");
    YARNO_TRY_ASSIGN(std::optional<std::int64_t> audio, row.column_optional_int(3));
    // A missing session row gives NULL and a disabled one gives 0; both fail here with the same
    // reason.
    if (audio != 1) return unavailable("session_audio_disabled_or_missing");
    YARNO_TRY_ASSIGN(std::optional<std::string> state, row.column_optional_text(4));
    // A NULL state means the prompt row is missing, and it fails the same way as an incomplete
    // prompt.
    if (state != "complete") return unavailable("prompt_not_complete");
    YARNO_TRY_ASSIGN(std::optional<std::string> type, row.column_optional_text(5));
    if (type != "vocabulary" && type != "kana_vocabulary") return unavailable("subject_has_no_pronunciation_audio");
    YARNO_TRY_ASSIGN(std::optional<std::string> url, row.column_optional_text(6));
    YARNO_TRY_ASSIGN(std::optional<std::string> content_type, row.column_optional_text(7));
    // The URL and the content type must both be present.
    if (!url || !content_type) return unavailable("provider_audio_missing");
    return OfficialPronunciationLookup(PronunciationAvailable{std::move(*url), std::move(*content_type)});
  });
}

Status set_official_session_pronunciation_audio(Database& database, std::string_view attempt_uid, bool enabled) {
  return database.with_connection([&](Connection& connection) -> Status {
    // An unknown or non-WaniKani attempt makes the subquery NULL, and uid=NULL matches no row. A
    // finished session is not matched either. Setting the value the session already holds still
    // counts as one changed row in SQLite.
    YARNO_TRY_ASSIGN(int changed,
                     connection.execute("UPDATE official_review_sessions SET pronunciation_audio_enabled=?1 "
                                        "WHERE finished_at IS NULL AND uid=(SELECT session_uid FROM review_attempts "
                                        "WHERE uid=?2 AND owner='wanikani')",
                                        enabled ? 1 : 0, attempt_uid));
    if (changed != 1) return AppError::InvalidReviewAttempt;
    return {};
  });
}

}  // namespace yarno::database
