#pragma once
// Review posts whose outcome was uncertain and that cannot have landed: WaniKani still lists
// their assignment as due from a time at or before the post was made, and a review that had
// landed would have moved that time. These are posted again after a sync.

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/database.hpp"
#include "database/official_review_records.hpp"

namespace yarno::database {

// The "ambiguous" rows, oldest first, whose official assignment is open (not completed
// locally) with `available_at` at or before the row's `created_at`.
Result<std::vector<PendingOfficialReview>> still_due_ambiguous_reviews(Database& database);

// Moves an "ambiguous" row back to "pending" before it is posted again, so that the post's
// outcome is recorded as for any submission. False when the row is no longer "ambiguous".
Result<bool> reclaim_ambiguous_review(Database& database, std::string_view outbox_uid);

}  // namespace yarno::database
