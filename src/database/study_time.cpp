#include "database/study_time.hpp"

#include <chrono>

#include "core/uuid.hpp"

namespace yarno::database {

namespace {

constexpr auto kExtensionWindow = std::chrono::seconds(300);

// The newest segment of the activity, language and account; `?1` activity, `?2` account.
constexpr const char* kNewestSegmentFilter =
    "activity=?1 AND language_code='ja' AND sync_account_id IS ?2 ORDER BY last_active_at DESC, uid DESC LIMIT 1";

// Leaves exactly one pending sync operation for the segment, with a fresh operation uid.
Status queue_segment(Connection& connection, const std::string& segment_uid, const std::optional<std::string>& account,
                     const std::string& now_text) {
  YARNO_TRY(connection.execute(
      "INSERT INTO study_time_outbox(segment_uid,operation_uid,account_id,created_at) VALUES(?1,?2,?3,?4) "
      "ON CONFLICT(segment_uid) DO UPDATE SET operation_uid=excluded.operation_uid,account_id=excluded.account_id,"
      "created_at=excluded.created_at",
      segment_uid, new_uid_v7(), account, now_text));
  return {};
}

}  // namespace

std::string_view study_time_activity_text(StudyTimeActivity activity) {
  switch (activity) {
    case StudyTimeActivity::Wanikani: return "wanikani";
    case StudyTimeActivity::YarnoCards: return "yarnoCards";
    case StudyTimeActivity::Immersion: return "immersion";
  }
  return "immersion";
}

Result<std::string> record_study_time_with_policy(Connection& connection, StudyTimeActivity activity, UtcTime now,
                                                  bool always_new) {
  const std::string now_text = format_rfc3339(now);
  const std::string window_start = format_rfc3339(now - kExtensionWindow);
  const std::string_view activity_text = study_time_activity_text(activity);

  YARNO_TRY_ASSIGN(Statement account_query,
                   connection.prepare("SELECT account_id FROM current_study_time_account WHERE id=1"));
  YARNO_TRY(account_query.step_row());
  YARNO_TRY_ASSIGN(std::optional<std::string> account, account_query.column_optional_text(0));

  if (!always_new) {
    // Only the newest segment is a candidate; its last activity must lie inside the window,
    // compared as text like every stored time.
    YARNO_TRY_ASSIGN(int extended,
                     connection.execute(std::string("UPDATE study_time_segments SET last_active_at=?3 WHERE uid=("
                                                    "SELECT uid FROM study_time_segments WHERE ") +
                                            kNewestSegmentFilter + ") AND last_active_at>=?4 AND last_active_at<=?3",
                                        activity_text, account, now_text, window_start));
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
  std::string uid = new_uid_v7();
  YARNO_TRY(connection.execute(
      "INSERT INTO study_time_segments(uid,activity,started_at,last_active_at,sync_account_id,language_code) "
      "VALUES(?1,?2,?3,?3,?4,'ja')",
      uid, activity_text, now_text, account));
  YARNO_TRY(queue_segment(connection, uid, account, now_text));
  return uid;
}

}  // namespace yarno::database
