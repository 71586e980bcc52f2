#pragma once
// The least of each outside service that the application state holds, until the
// subsystems that own them provide the real ones. Each keeps the name and the construction
// the state needs; none does any outside work.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/seams/study_slot.hpp"
#include "core/result.hpp"
#include "database/database.hpp"
#include "integrations/wanikani/credentials.hpp"
#include "integrations/wanikani/provider/gateway.hpp"

namespace yarno::app::seams {



struct ImmersionPlaybackContext {
  std::string episode_id;
  std::string session_id;
};

}  // namespace yarno::app::seams
