#pragma once
// What happens when a study companion window is destroyed: its study session is taken out of
// the slot on the calling (main) thread, and the rest (its AI request, its player) is finished
// on the blocking pool, putting the study back when no player was stopped.

#include <memory>
#include <string>

#include "app/immersion_context.hpp"
#include "integrations/codex_cli/service.hpp"
#include "app/study_slot.hpp"
#include "integrations/mpv/mpv_controller.hpp"

namespace yarno::app {

struct CompanionTeardown {
  std::shared_ptr<StudySlot> study;
  std::shared_ptr<integrations::mpv::MpvController> mpv;
  std::shared_ptr<integrations::codex_cli::OpenAiCliService> codex;
};

// Returns at once; labels that are no companion labels change nothing.
void on_companion_window_destroyed(const CompanionTeardown& services, const std::string& label);

// The blocking part, run by the call above on the pool.
void finish_companion_teardown(const CompanionTeardown& services, const std::string& label,
                               Result<std::optional<StudyStop>> outcome);

}  // namespace yarno::app
