#pragma once
// The WaniKani connection commands: whether a token is stored, saving a token of the right
// shape, and forgetting it. None of them contacts WaniKani; a wrong token shows at the next
// sync. Each runs its one vault call on the blocking pool (the keyring may block on an
// unlock prompt) and answers failures with the generic public text.

#include <memory>

#include "app/bridge.hpp"
#include "app/state.hpp"
#include "integrations/wanikani/credentials.hpp"

namespace yarno::app {

struct WaniKaniServices {
  std::shared_ptr<integrations::wanikani::credentials::CredentialVault> credentials;
};

// The services of the managed state; none when there is no state.
WaniKaniServices wanikani_services(const std::shared_ptr<State>& state);

// `get_wanikani_connection`, `save_wanikani_token` and `disconnect_wanikani`.
void add_wanikani_commands(Dispatcher& dispatcher, WaniKaniServices services);

}  // namespace yarno::app
