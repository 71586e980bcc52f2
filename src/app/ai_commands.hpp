#pragma once
// The AI commands: the Codex CLI status, connection test and sign-in, a word explanation from
// the episode page, a translation of the paused line, cancelling a request, and the
// explanation language. A request is reserved in the Codex CLI service's request slot (owner:
// the calling window) only after the window checks, and is always finished after its work;
// its body tries the State's AI request lock and then the service's operation lock, never
// waiting. Errors reach the front end as the AI public texts.

#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/study_slot.hpp"
#include "app/window_queries.hpp"
#include "core/clock.hpp"
#include "core/sync.hpp"
#include "database/database.hpp"
#include "integrations/codex_cli/service.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app {

struct AiServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<PoisonableMutex> ai_request_lock;
  std::shared_ptr<integrations::codex_cli::OpenAiCliService> codex;
  std::shared_ptr<WindowQueries> windows;
  std::shared_ptr<const Clock> clock;
};

AiServices ai_services(const CommandServices& services);

void add_ai_commands(Dispatcher& dispatcher, AiServices services);

}  // namespace yarno::app
