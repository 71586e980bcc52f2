#pragma once
// The study slot: at most one study session (the player beside a companion window), and what
// each window may see of it. The study layout reserves, activates and ends the session; the
// commands that serve the companion window only read a copy.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sync.hpp"
#include "core/uuid.hpp"

namespace yarno::app::seams {

enum class StudyPhase {
  Reserved,   // taken when the study layout starts; only the study id is known
  Active,     // the player runs and the companion window is open
  Stopping,   // the companion window closed; its player is being stopped
  Cancelled,  // ended while still reserved; can no longer be activated
};

struct StudyPlayback {
  StudyPhase phase = StudyPhase::Reserved;
  // The study id, which is also the UUID in the companion window's label.
  Uuid study_id;
  // Set from activation on.
  std::optional<Uuid> player_session_id;
  std::string episode_id;
  std::string subtitle_session_id;
  std::string video_path;
};

using StudySlot = Poisonable<std::optional<StudyPlayback>>;

// A copy of what the calling window may see: for "main" whatever the slot holds; for
// "study-companion-<uuid>" the session whose study id is that UUID; otherwise nothing.
// A poisoned slot is "local operation busy". The slot's lock is held only for the copy.
Result<std::optional<StudyPlayback>> caller_study_state(StudySlot& slot, std::string_view window_label);

}  // namespace yarno::app::seams
