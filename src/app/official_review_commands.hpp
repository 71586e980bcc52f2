#pragma once
// The official review settings commands: read the saved settings, and save new ones (a batch
// size outside 1..100 is refused by the store and leaves the row as it was). The review
// session commands join these when the review service lands.

#include <memory>

#include "app/bridge.hpp"
#include "app/state.hpp"
#include "core/clock.hpp"

namespace yarno::app {

struct OfficialReviewServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<const Clock> clock;
};

// The services of the managed state; an empty database when there is no state.
OfficialReviewServices official_review_services(const std::shared_ptr<State>& state,
                                                std::shared_ptr<const Clock> clock);

// `get_official_review_settings` and `save_official_review_settings`.
void add_official_review_commands(Dispatcher& dispatcher, OfficialReviewServices services);

}  // namespace yarno::app
