/*
 * Decides, under the study slot's lock, what one window may see: "main" gets any held session, a
 * companion window only the session whose study id equals the UUID after its label prefix, and
 * every other label gets an empty copy.
 */
#include "app/seams/study_slot.hpp"

#include "app/window_roles.hpp"

namespace yarno::app::seams {

Result<std::optional<StudyPlayback>> caller_study_state(StudySlot& slot, std::string_view window_label) {
  YARNO_TRY_ASSIGN(auto guard, slot.lock());
  const std::optional<StudyPlayback>& held = *guard;
  if (!held) return std::optional<StudyPlayback>{};
  if (window_label == kMainWindowLabel) return held;
  if (!window_label.starts_with(kCompanionLabelPrefix)) return std::optional<StudyPlayback>{};
  auto id = Uuid::parse(window_label.substr(kCompanionLabelPrefix.size()));
  // A label whose UUID does not parse and one naming another study both give an empty copy, not an
  // error.
  if (!id || *id != held->study_id) return std::optional<StudyPlayback>{};
  return held;
}

}  // namespace yarno::app::seams
