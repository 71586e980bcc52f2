/*
 * Records extension learning-time observations as immersion segments, deduplicating in two ways.
 * Inside one transaction, `ingest_extension` first looks for a live segment of the current account
 * with equal start and end seconds. It then inserts with a uid derived from the observation
 * through `learning_time_segment_uid`, ignoring a uid already present. Only a row actually
 * inserted gets its sync outbox entry and activity event.
 */
#include "database/learning_time.hpp"

#include "core/json.hpp"
#include "core/sha256.hpp"
#include "core/uuid.hpp"
#include "database/study_time.hpp"

namespace yarno::database {

std::string learning_time_segment_uid(const std::optional<std::string>& account_id, std::string_view started_at,
                                      std::string_view ended_at) {
  // The version tag and `ja` are fixed parts of the hashed text; an absent account hashes as
  // `local`.
  std::string text = "learning-time:v2:";
  text += account_id.value_or("local");
  text += ":ja:";
  text += started_at;
  text += ":";
  text += ended_at;
  // The first 32 hex digits fill groups of 8, 4, 4, 4 and 12.
  const std::string hex = sha256_hex(text);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

Result<bool> ingest_extension(Database& database, const domain::LearningTimeObservation& observation, UtcTime now) {
  auto started = parse_rfc3339(observation.started_at);
  auto ended = parse_rfc3339(observation.ended_at);
  if (!started || !ended) return AppError::InvalidImport;
  // Stored in the one UTC form: the extension rule compares the texts as they are.
  const std::string started_text = format_rfc3339(*started);
  const std::string ended_text = format_rfc3339(*ended);
  const std::string now_text = format_rfc3339(now);
  return database.in_transaction([&](Connection& connection) -> Result<bool> {
    // `strftime('%s')` compares whole seconds after applying offsets, so `10:00:00+09:00` matches
    // a stored `01:00:00Z`. `IS` matches a NULL account with NULL.
    YARNO_TRY_ASSIGN(Statement repeat,
                     connection.prepare("SELECT EXISTS(SELECT 1 FROM study_time_segments WHERE activity='immersion' "
                                        "AND language_code='ja' AND deleted_at IS NULL AND sync_account_id IS "
                                        "(SELECT account_id FROM current_study_time_account WHERE id=1) "
                                        "AND strftime('%s',started_at)=strftime('%s',?1) "
                                        "AND strftime('%s',last_active_at)=strftime('%s',?2))"));
    YARNO_TRY(repeat.bind_all(started_text, ended_text));
    YARNO_TRY(repeat.step_row());
    YARNO_TRY_ASSIGN(std::int64_t repeated, repeat.column_int(0));
    if (repeated != 0) return false;
    YARNO_TRY_ASSIGN(std::optional<std::string> account, current_study_time_account_tx(connection));
    // The uid is hashed from the texts as received, not the normalised ones, so one instant
    // written two ways gives two uids; the seconds check above catches that case.
    const std::string uid = learning_time_segment_uid(account, observation.started_at, observation.ended_at);
    YARNO_TRY_ASSIGN(int inserted,
                     connection.execute("INSERT OR IGNORE INTO study_time_segments(uid,activity,started_at,"
                                        "last_active_at,sync_account_id,language_code) VALUES(?1,'immersion',?2,?3,"
                                        "(SELECT account_id FROM current_study_time_account WHERE id=1),'ja')",
                                        uid, started_text, ended_text));
    // Zero rows means the uid already exists, possibly on a deleted segment. The call then returns
    // false with no outbox entry or event.
    if (inserted != 1) return false;
    // The outbox row takes the account from the same subquery as the segment, so both name the
    // same account.
    YARNO_TRY(connection.execute("INSERT INTO study_time_outbox(segment_uid,operation_uid,account_id,created_at) "
                                 "VALUES(?1,?2,(SELECT account_id FROM current_study_time_account WHERE id=1),?3)",
                                 uid, new_uid_v7(), now_text));
    Json properties = Json::object();
    // The event keeps the observation's active seconds and site, which the segment row does not
    // store.
    properties["seconds"] = observation.active_seconds;
    properties["site"] = observation.site;
    YARNO_TRY(connection.execute("INSERT INTO activity_events(uid,event_type,occurred_at,properties_json,language_code) "
                                 "VALUES(?1,'learning_time_recorded',?2,?3,'ja')",
                                 new_uid_v7(), now_text, json::write(properties)));
    return true;
  });
}

}  // namespace yarno::database
