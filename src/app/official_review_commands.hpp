#pragma once
// The official review commands: the saved settings (read, and saved; a batch size outside
// 1..100 is refused by the store and leaves the row as it was), the WaniKani sync, and the
// review loop over the official review service: start, answer, undo and abandon.

#include <memory>

#include "app/bridge.hpp"
#include "app/state.hpp"
#include "core/clock.hpp"
#include "core/diagnostics.hpp"
#include "integrations/wanikani/commands.hpp"
#include "integrations/wanikani/service.hpp"

namespace yarno::app {

struct OfficialReviewServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<integrations::wanikani::service::OfficialReviewService> reviews;
  std::shared_ptr<integrations::wanikani::provider::WaniKaniGateway> gateway;
  std::shared_ptr<integrations::wanikani::commands::PronunciationFetchGate> pronunciation_gate;
  // Where the pronunciation command's "unavailable" lines go.
  DiagnosticSink diagnostics = standard_error_sink();
};

// The services of the managed state; an empty database when there is no state.
OfficialReviewServices official_review_services(const std::shared_ptr<State>& state,
                                                std::shared_ptr<const Clock> clock);

// `get_official_review_settings`, `save_official_review_settings`, `sync_wanikani`,
// `start_official_review`, `submit_official_answer`, `undo_official_answer` and
// `abandon_official_review`, and the pronunciation pair `official_pronunciation_audio` and
// `set_official_session_pronunciation_audio`.
void add_official_review_commands(Dispatcher& dispatcher, OfficialReviewServices services);

}  // namespace yarno::app
