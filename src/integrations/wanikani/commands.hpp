#pragma once
// The records and texts of the WaniKani commands that need no dispatcher: the connection
// record the three connection commands answer, and the public texts of the sync area, which
// the study-time and AniList syncs use as well.

#include <string>

#include "core/error.hpp"
#include "core/json.hpp"

namespace yarno::integrations::wanikani::commands {

// Whether a WaniKani token is stored: {"connected":true}.
struct WaniKaniConnection {
  bool connected = false;
};
Json connection_json(const WaniKaniConnection& connection);

// The public text of a sync failure: a WANIKANI_SYNC_* text for the variants of a sync, the
// text of `public_error` for every other. Never carries a detail of the error.
std::string public_sync_error(const AppError& error);

}  // namespace yarno::integrations::wanikani::commands
