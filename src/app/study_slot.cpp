/*
 * Implements the study slot's transitions, each under one lock of the slot: begin reserves,
 * activate moves Reserved to Active, the cancel calls move Active to Stopping or Reserved to
 * Cancelled, restore moves Stopping back to Active, and the reservation's destructor empties it.
 * Which study a window reaches follows from its label: the main window reaches any study, a
 * companion label only the study whose id it carries.
 */
#include "app/study_slot.hpp"

#include "app/window_roles.hpp"

namespace yarno::app {

namespace {

// The study id a companion label names, or nothing for any other label.
std::optional<Uuid> companion_study_id(std::string_view label) {
  if (!label.starts_with(kCompanionLabelPrefix)) return std::nullopt;
  // A text after the prefix that does not parse as a UUID yields nothing, so the label names no
  // study.
  return Uuid::parse(label.substr(kCompanionLabelPrefix.size()));
}

// Turns an Active session into Stopping and answers its stop; Reserved becomes Cancelled.
std::optional<StudyStop> cancel_held(std::optional<StudyPlayback>& held) {
  if (!held) return std::nullopt;
  if (held->phase == StudyPhase::Reserved) {
    held->phase = StudyPhase::Cancelled;
    return std::nullopt;
  }
  // Stopping and Cancelled change nothing here, so after the first cancel repeated cancels answer
  // no stop.
  if (held->phase != StudyPhase::Active || !held->player_session_id) return std::nullopt;
  held->phase = StudyPhase::Stopping;
  // The stop carries what restore needs to rebuild the Active fields.
  return StudyStop{held->study_id, *held->player_session_id, held->episode_id, held->subtitle_session_id,
                   held->video_path};
}

}  // namespace

Result<Uuid> begin_study(StudySlot& slot) {
  YARNO_TRY_ASSIGN(auto guard, slot.lock());
  if (guard->has_value()) return AppError::Busy;
  StudyPlayback reserved;
  // The id is in the slot before it is answered; the caller derives the companion label from it.
  reserved.study_id = Uuid::v7();
  *guard = reserved;
  return reserved.study_id;
}

bool activate_study(StudySlot& slot, const Uuid& study_id, const Uuid& session_id, std::string episode_id,
                    std::string subtitle_session_id, std::string video_path) {
  auto guard = slot.lock();
  if (!guard.ok()) return false;
  std::optional<StudyPlayback>& held = **guard;
  // Checking phase and id together keeps a run from activating a study that was cancelled or is
  // not its own.
  if (!held || held->phase != StudyPhase::Reserved || held->study_id != study_id) return false;
  held->phase = StudyPhase::Active;
  held->player_session_id = session_id;
  held->episode_id = std::move(episode_id);
  held->subtitle_session_id = std::move(subtitle_session_id);
  held->video_path = std::move(video_path);
  return true;
}

Status ensure_no_study(StudySlot& slot) {
  YARNO_TRY_ASSIGN(auto guard, slot.lock());
  if (guard->has_value()) return AppError::Busy;
  return {};
}

Result<std::optional<StudyPlayback>> caller_study_state(StudySlot& slot, std::string_view window_label) {
  YARNO_TRY_ASSIGN(auto guard, slot.lock());
  const std::optional<StudyPlayback>& held = *guard;
  if (!held) return std::optional<StudyPlayback>{};
  // The main window sees the study in any phase, Reserved and Cancelled included.
  if (window_label == kMainWindowLabel) return held;
  auto id = companion_study_id(window_label);
  if (!id || *id != held->study_id) return std::optional<StudyPlayback>{};
  return held;
}

Result<std::optional<StudyStop>> cancel_study_for_window(StudySlot& slot, std::string_view window_label) {
  // Other labels go to the companion path, which answers nothing for foreign labels without
  // locking.
  if (window_label != kMainWindowLabel) return cancel_study_for_companion(slot, window_label);
  YARNO_TRY_ASSIGN(auto guard, slot.lock());
  return cancel_held(*guard);
}

Result<std::optional<StudyStop>> cancel_study_for_companion(StudySlot& slot, std::string_view window_label) {
  auto id = companion_study_id(window_label);
  if (!id) return std::optional<StudyStop>{};
  YARNO_TRY_ASSIGN(auto guard, slot.lock());
  std::optional<StudyPlayback>& held = *guard;
  if (!held || held->study_id != *id) return std::optional<StudyStop>{};
  return cancel_held(held);
}

void restore_study_after_failed_stop(StudySlot& slot, StudyStop stop) {
  auto guard = slot.lock();
  if (!guard.ok()) return;
  std::optional<StudyPlayback>& held = **guard;
  if (!held || held->phase != StudyPhase::Stopping || held->study_id != stop.study_id ||
      held->player_session_id != stop.session_id) {
    return;
  }
  // player_session_id stayed set through Stopping, so only the moved strings need restoring.
  held->phase = StudyPhase::Active;
  held->episode_id = std::move(stop.episode_id);
  held->subtitle_session_id = std::move(stop.subtitle_session_id);
  held->video_path = std::move(stop.video_path);
}

Result<bool> window_can_save_subtitle_overlay_style(StudySlot& slot, std::string_view window_label) {
  if (window_label == kMainWindowLabel) return true;
  YARNO_TRY_ASSIGN(auto study, caller_study_state(slot, window_label));
  // A companion window sees only its own study, so only that study being Active permits saving.
  return study.has_value() && study->phase == StudyPhase::Active;
}

StudyReservation::~StudyReservation() {
  if (!slot_) return;
  auto guard = slot_->lock();
  // The slot is emptied in any phase, not only after a normal end.
  if (guard.ok()) (*guard)->reset();
}

}  // namespace yarno::app
