#pragma once
// The JSON forms of the official review records that cross the bridge: what a stored sync
// answers, the review settings (and the strict reader of the `settings` argument), the
// review prompt and the help shown after a miss. Keys and their order are the front end's.

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "database/wanikani_sync.hpp"

namespace yarno::app {

// {"imported":N,"syncedAt":"..."}
Json sync_receipt_json(const database::SyncReceipt& receipt);

}  // namespace yarno::app
