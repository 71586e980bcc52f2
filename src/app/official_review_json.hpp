#pragma once
// The JSON forms of the official review records that cross the bridge: what a stored sync
// answers, the review settings (and the strict reader of the `settings` argument), the
// review prompt and the help shown after a miss. Keys and their order are the front end's.

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "database/official_review_records.hpp"
#include "database/settings.hpp"
#include "database/wanikani_sync.hpp"
#include "integrations/wanikani/commands.hpp"

namespace yarno::app {

// {"imported":N,"syncedAt":"..."}
Json sync_receipt_json(const database::SyncReceipt& receipt);

// {"batchSize":20,"ordering":"available","pronunciationAudioEnabled":true}
Json official_review_settings_json(const database::OfficialReviewSettings& settings);

// The `settings` argument: an object with `batchSize` (an integer 0..4294967295; the store
// checks 1..100), `ordering` (exactly one of the three texts) and `pronunciationAudioEnabled`
// (a boolean), other keys ignored, or the array of those three values. A missing key is
// named, the first in that order. The error is the argument error's reason.
Result<database::OfficialReviewSettings, std::string> read_official_review_settings(const Json& value);

// The twelve members of a prompt, in order; absent optional members are null. `characterImage`
// is the image of a radical drawn only as one, as the recordings travel: {"contentType","base64"}.
Json review_prompt_json(const database::ReviewPrompt& prompt);

// The help after a miss; segments and reading groups in their stored forms.
Json incorrect_help_json(const database::IncorrectHelp& help);

// The seven members of an answer's receipt, in order; absent ones are null.
Json official_answer_receipt_json(const integrations::wanikani::commands::OfficialAnswerReceipt& receipt);

}  // namespace yarno::app
