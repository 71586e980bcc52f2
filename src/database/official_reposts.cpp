/*
 * Lists outbox entries left 'ambiguous' whose official 'ja' assignment is still open, in outbox id
 * order, and lets a caller move one back to 'pending'. The listing silently drops rows whose times
 * do not parse. It also drops rows whose assignment became available after the entry was created,
 * and rows whose numbers are out of range.
 */
#include "database/official_reposts.hpp"

#include <limits>

#include "core/clock.hpp"

namespace yarno::database {

Result<std::vector<PendingOfficialReview>> still_due_ambiguous_reviews(Database& database) {
  return database.with_connection([](Connection& connection) -> Result<std::vector<PendingOfficialReview>> {
    YARNO_TRY_ASSIGN(Statement rows, connection.prepare(
        "SELECT o.uid,o.created_at,o.assignment_id,o.incorrect_meaning,o.incorrect_reading,a.available_at "
        "FROM official_review_outbox o JOIN wanikani_assignments a ON a.external_assignment_id=o.assignment_id "
        "AND a.source='official' AND a.language_code='ja' "
        "WHERE o.status='ambiguous' AND a.completed_locally_at IS NULL ORDER BY o.id"));
    std::vector<PendingOfficialReview> reviews;
    for (;;) {
      YARNO_TRY_ASSIGN(bool row, rows.step());
      if (!row) return reviews;
      PendingOfficialReview review;
      YARNO_TRY_ASSIGN(review.outbox_uid, rows.column_text(0));
      YARNO_TRY_ASSIGN(review.created_at, rows.column_text(1));
      YARNO_TRY_ASSIGN(review.assignment_id, rows.column_int(2));
      YARNO_TRY_ASSIGN(std::int64_t meaning, rows.column_int(3));
      YARNO_TRY_ASSIGN(std::int64_t reading, rows.column_int(4));
      YARNO_TRY_ASSIGN(std::string available_text, rows.column_text(5));
      // Times are compared as instants: WaniKani writes fractions of a second, this app
      // does not, so the texts do not sort alike.
      const auto created = parse_rfc3339(review.created_at);
      const auto available = parse_rfc3339(available_text);
      // An entry is skipped when the assignment's available_at is a later instant than its
      // created_at. For example, available 10:00:01.250Z is later than created 10:00:01Z, so that
      // entry is dropped.
      if (!created || !available || *available > *created) continue;
      // Both counts must lie in 0..4294967295 and the assignment id must not be negative. A row
      // that breaks this is left out; the listing does not fail.
      constexpr auto kMaxCount = static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
      if (review.assignment_id < 0 || meaning < 0 || reading < 0 || meaning > kMaxCount || reading > kMaxCount)
        continue;
      review.incorrect_meaning = static_cast<std::uint32_t>(meaning);
      review.incorrect_reading = static_cast<std::uint32_t>(reading);
      reviews.push_back(std::move(review));
    }
  });
}

Result<bool> reclaim_ambiguous_review(Database& database, std::string_view outbox_uid) {
  return database.with_connection([&](Connection& connection) -> Result<bool> {
    YARNO_TRY_ASSIGN(int changed, connection.execute(
        "UPDATE official_review_outbox SET status='pending' WHERE uid=?1 AND status='ambiguous'", outbox_uid));
    return changed == 1;
  });
}

}  // namespace yarno::database
