/*
 * Computes the three dashboard counts with three separate counting queries on one connection under
 * a single lock. The current time is formatted once as RFC 3339 text and bound as ?1 to every
 * query; only the reviewed-today query also gets the UTC day start as ?2. The first failing count
 * ends the call with its error, and the struct is filled in query order.
 */
#include "database/dashboard.hpp"

#include <chrono>

#include "database/row_readers.hpp"

namespace yarno::database {

namespace {

constexpr const char* kNativeDue =
    "SELECT count(*) FROM native_cards WHERE language_code='ja' AND archived_at IS NULL AND due_at<=?1";
constexpr const char* kOfficialDue =
    "SELECT count(*) FROM wanikani_assignments WHERE language_code='ja' AND source='official' "
    "AND available_at<=?1 AND completed_locally_at IS NULL";
// Only "answer_checked" rows carry the demo flag worth reading; a missing flag is 0.
constexpr const char* kReviewedToday =
    "SELECT count(*) FROM activity_events "
    "WHERE event_type IN ('answer_checked','native_review','wanikani_review_submitted') AND language_code='ja' "
    "AND occurred_at>=?2 AND occurred_at<=?1 "
    "AND (event_type<>'answer_checked' OR coalesce(json_extract(properties_json,'$.demo'),0)<>1)";

// One count; `?1` is now, `?2` (when given) the start of the day.
Result<std::uint32_t> count(Connection& connection, const char* sql, const std::string& now,
                            const std::string* day_start = nullptr) {
  YARNO_TRY_ASSIGN(Statement query, connection.prepare(sql));
  YARNO_TRY(query.bind(1, now));
  // Only kReviewedToday uses ?2; the two due queries are called without a day start, so nothing is
  // bound to parameter 2 for them.
  if (day_start != nullptr) YARNO_TRY(query.bind(2, *day_start));
  YARNO_TRY(query.step_row());
  return column_u32(query, 0);
}

}  // namespace

Result<Dashboard> dashboard(Database& database, UtcTime now) {
  const std::string now_text = format_rfc3339(now);
  // Flooring to whole days gives midnight UTC of now's day: a now of 13:45:10 becomes 00:00:00 of
  // the same day, so events from midnight up to now are counted.
  const std::string day_start = format_rfc3339(std::chrono::floor<std::chrono::days>(now));
  return database.with_connection([&](Connection& connection) -> Result<Dashboard> {
    Dashboard out;
    YARNO_TRY_ASSIGN(out.native_due, count(connection, kNativeDue, now_text));
    YARNO_TRY_ASSIGN(out.official_due, count(connection, kOfficialDue, now_text));
    YARNO_TRY_ASSIGN(out.reviewed_today, count(connection, kReviewedToday, now_text, &day_start));
    return out;
  });
}

}  // namespace yarno::database
