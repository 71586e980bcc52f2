#pragma once
// The study slot: at most one study session (the player beside a companion window), and what
// each window may see of it. The study layout reserves, activates and finally empties it
// (through its reservation guard); the exit command and a closing companion window cancel
// it; every other command only reads a copy. Each operation is one short critical section on
// the slot's own lock, which is never held across I/O or together with another lock.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sync.hpp"
#include "core/uuid.hpp"

namespace yarno::app {

enum class StudyPhase {
  Reserved,   // taken when the study layout starts; only the study id is known
  Active,     // the player runs and the companion window is open
  Stopping,   // an exit or a closed companion window took it out to stop its player
  Cancelled,  // ended while still reserved; can no longer be activated
};

struct StudyPlayback {
  StudyPhase phase = StudyPhase::Reserved;
  // The study id, which is also the UUID in the companion window's label.
  Uuid study_id;
  // Set from activation on (Active and Stopping).
  std::optional<Uuid> player_session_id;
  std::string episode_id;
  std::string subtitle_session_id;
  std::string video_path;
  friend bool operator==(const StudyPlayback&, const StudyPlayback&) = default;
};

// Handed out when an active session is taken out to stop its player; given back by
// `restore_study_after_failed_stop` when nothing was stopped.
struct StudyStop {
  Uuid study_id;
  Uuid session_id;
  std::string episode_id;
  std::string subtitle_session_id;
  std::string video_path;
  friend bool operator==(const StudyStop&, const StudyStop&) = default;
};

using StudySlot = Poisonable<std::optional<StudyPlayback>>;

// Reserves the empty slot under a new UUID v7 and answers it; any held slot or a poisoned
// lock is "local operation busy" and changes nothing.
Result<Uuid> begin_study(StudySlot& slot);

// Reserved with this id becomes Active with the given player session; false (and nothing
// changed) in every other case, a poisoned lock included.
bool activate_study(StudySlot& slot, const Uuid& study_id, const Uuid& session_id, std::string episode_id,
                    std::string subtitle_session_id, std::string video_path);

// Succeeds only on an empty slot; "local operation busy" for a study in any phase or a
// poisoned lock.
Status ensure_no_study(StudySlot& slot);

// A copy of what the calling window may see: for "main" whatever the slot holds; for
// "study-companion-<uuid>" the session whose study id is that UUID; otherwise nothing.
// A poisoned slot is "local operation busy".
Result<std::optional<StudyPlayback>> caller_study_state(StudySlot& slot, std::string_view window_label);

// "main": Reserved becomes Cancelled (nothing answered), Active becomes Stopping (its stop is
// answered), Stopping and Cancelled stay. A companion label: as `cancel_study_for_companion`.
// Any other label: nothing, without the lock.
Result<std::optional<StudyStop>> cancel_study_for_window(StudySlot& slot, std::string_view window_label);

// The same for the companion window of the session whose study id is in the label; another
// id, an empty slot, Stopping or Cancelled change nothing. A label that is no companion label
// answers nothing without the lock.
Result<std::optional<StudyStop>> cancel_study_for_companion(StudySlot& slot, std::string_view window_label);

// Stopping with the stop's study and session ids becomes Active again; anything else stays.
void restore_study_after_failed_stop(StudySlot& slot, StudyStop stop);

// Whether the window may save the overlay style: "main" always; another window only while
// it sees an active session. A poisoned slot is "local operation busy".
Result<bool> window_can_save_subtitle_overlay_style(StudySlot& slot, std::string_view window_label);

// Held by the study layout for its whole run: its destruction empties the slot whatever it
// holds (a poisoned lock is left alone). The only way a finished study leaves the slot.
class StudyReservation {
 public:
  explicit StudyReservation(std::shared_ptr<StudySlot> slot) : slot_(std::move(slot)) {}
  ~StudyReservation();
  StudyReservation(const StudyReservation&) = delete;
  StudyReservation& operator=(const StudyReservation&) = delete;

 private:
  std::shared_ptr<StudySlot> slot_;
};

}  // namespace yarno::app
