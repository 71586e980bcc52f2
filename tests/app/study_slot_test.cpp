// The study slot: what each window sees of it (the main window everything, a companion window
// only its own study session, any other window nothing), every operation in every state for
// every kind of label, the guard that empties it, and a poisoned slot refusing everyone.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/study_slot.hpp"

namespace yarno::app {
namespace {

const std::string kStudyId = "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";

// An empty slot answers the main window with ok and no value. Ok with no value is not the same as
// a refused lock, which the poisoned-slot test below tells apart.
TEST(StudySlotTest, EachWindowSeesOnlyWhatItMay) {
  StudySlot slot;
  auto empty = caller_study_state(slot, "main");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());

  // The slot is filled directly through its lock with a Stopping study, so what each window sees
  // does not depend on begin_study or activate_study.
  StudyPlayback study;
  study.phase = StudyPhase::Stopping;
  study.study_id = *Uuid::parse(kStudyId);
  study.episode_id = "episode";
  *slot.lock().value() = study;

  // Each label is paired with whether it may read the held study. The fourth label differs from
  // kStudyId only in its last hex digit. "study-companion-" carries no id at all, and "settings"
  // and the empty label stand for other windows.
  struct Case {
    const char* label;
    bool sees;
  } cases[] = {
      {"main", true},
      {"study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e", true},
      {"study-companion-0190A3C27B4E7CC18D2F3E4A5B6C7D8E", true},  // another text form of the same UUID
      {"study-companion-0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8f", false},
      {"study-companion-", false},
      {"settings", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto seen = caller_study_state(slot, c.label);
    // Every label is answered ok, even one that sees nothing: a hidden study shows up as an empty
    // optional, not as an error.
    ASSERT_TRUE(seen.ok()) << c.label;
    EXPECT_EQ(seen->has_value(), c.sees) << c.label;
    // Only a window that sees the study checks its content, which must be the stored study
    // unchanged.
    if (seen->has_value()) {
      EXPECT_EQ((*seen)->phase, StudyPhase::Stopping);
      EXPECT_EQ((*seen)->episode_id, "episode");
    }
  }
}

// The guard is destroyed while the exception unwinds. The test expects the slot to count as
// poisoned after that, so reading it reports Busy instead of an empty slot.
TEST(StudySlotTest, APoisonedSlotIsBusy) {
  StudySlot slot;
  try {
    // Moving the lock result before value() takes the guard out by move, so it lives only inside
    // the try block.
    auto guard = std::move(slot.lock()).value();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  auto seen = caller_study_state(slot, "main");
  ASSERT_FALSE(seen.ok());
  EXPECT_EQ(seen.error(), AppError::Busy);
}


// kStudy is the parsed kStudyId, so kOwnCompanion names the study that held() stores. kSession and
// kOther end in 0a and 0b, and kOtherCompanion is the label of kOther.
const Uuid kStudy = *Uuid::parse(kStudyId);
const Uuid kSession = *Uuid::parse("0190a3c2-7b4e-7cc1-8d2f-00000000000a");
const Uuid kOther = *Uuid::parse("0190a3c2-7b4e-7cc1-8d2f-00000000000b");
const std::string kOwnCompanion = "study-companion-" + std::string(kStudyId);
const std::string kOtherCompanion = "study-companion-0190a3c2-7b4e-7cc1-8d2f-00000000000b";

// Empty means no study at all; the other four values each map to the study phase of the same name.
enum class Start { Empty, Reserved, Active, Stopping, Cancelled };

// Reserved and Cancelled studies carry only the id and the phase. Active and Stopping also carry
// kSession, the episode, the subtitle session and the video path, and stop_of repeats those fields
// in the same order.
std::optional<StudyPlayback> held(Start start) {
  if (start == Start::Empty) return std::nullopt;
  StudyPlayback study;
  study.study_id = kStudy;
  switch (start) {
    case Start::Reserved: study.phase = StudyPhase::Reserved; break;
    case Start::Cancelled: study.phase = StudyPhase::Cancelled; break;
    // Only Active and Stopping reach here, since Empty has already returned above.
    default:
      study.phase = start == Start::Active ? StudyPhase::Active : StudyPhase::Stopping;
      study.player_session_id = kSession;
      study.episode_id = "episode";
      study.subtitle_session_id = "subtitles";
      study.video_path = "/videos/episode.mkv";
  }
  return study;
}

// The phase the slot holds afterwards, or nothing when it is empty.
std::optional<StudyPhase> phase_of(StudySlot& slot) {
  // Takes its own lock. A refused lock and an empty slot both give nullopt, so a case whose
  // operation poisoned the slot would read as empty.
  auto guard = slot.lock();
  // The lock result wraps a guard, and the guard wraps an optional study, hence the two
  // dereferences.
  if (!guard.ok() || !**guard) return std::nullopt;
  return (**guard)->phase;
}

// Builds the StudyStop expected from cancelling an Active held() study with the given session.
// Passing kOther gives a stop whose session does not match the held one.
StudyStop stop_of(const Uuid& session) {
  return StudyStop{kStudy, session, "episode", "subtitles", "/videos/episode.mkv"};
}

TEST(StudySlotTest, EveryOperationInEveryStateForEveryLabel) {
  using P = StudyPhase;
  using Op = std::function<std::string(StudySlot&)>;
  // The answer is "busy" when the lock is refused and "none" when there is nothing to stop.
  // Otherwise it is "stop " plus the last two characters of the session id: a UUID's text has 36
  // characters, so substr(34) keeps "0a" for kSession.
  auto cancel = [](std::string label) -> Op {
    return [label](StudySlot& slot) {
      auto stop = cancel_study_for_window(slot, label);
      if (!stop.ok()) return std::string("busy");
      return *stop ? "stop " + (*stop)->session_id.to_string().substr(34) : std::string("none");
    };
  };
  // The same wrapper for cancel_study_for_companion, which the cases show answers none to the main
  // window while the study stays Active.
  auto companion_cancel = [](std::string label) -> Op {
    return [label](StudySlot& slot) {
      auto stop = cancel_study_for_companion(slot, label);
      if (!stop.ok()) return std::string("busy");
      return *stop ? "stop " + (*stop)->session_id.to_string().substr(34) : std::string("none");
    };
  };
  // Reports only success or refusal, because the id begin_study returns is random.
  Op begin = [](StudySlot& slot) { return begin_study(slot).ok() ? std::string("id") : std::string("busy"); };
  Op activate = [](StudySlot& slot) {
    return std::string(activate_study(slot, kStudy, kSession, "episode", "subtitles", "/v.mkv") ? "true" : "false");
  };
  // kOther does not match the reserved study's id, so that study must stay Reserved and activation
  // answer false.
  Op activate_other = [](StudySlot& slot) {
    return std::string(activate_study(slot, kOther, kSession, "episode", "subtitles", "/v.mkv") ? "true" : "false");
  };
  Op ensure = [](StudySlot& slot) { return std::string(ensure_no_study(slot).ok() ? "ok" : "busy"); };
  // Restore returns nothing, so the answer is a fixed "-" and its effect shows only in the phase
  // checked afterwards.
  Op restore = [](StudySlot& slot) {
    restore_study_after_failed_stop(slot, stop_of(kSession));
    return std::string("-");
  };
  Op restore_other = [](StudySlot& slot) {
    restore_study_after_failed_stop(slot, stop_of(kOther));
    return std::string("-");
  };
  // The main window is answered yes even on an empty slot, while the own companion is answered yes
  // only when the study is Active.
  Op may_save_main = [](StudySlot& slot) {
    return std::string(*window_can_save_subtitle_overlay_style(slot, "main") ? "yes" : "no");
  };
  Op may_save_own = [](StudySlot& slot) {
    return std::string(*window_can_save_subtitle_overlay_style(slot, kOwnCompanion) ? "yes" : "no");
  };

  // Each case gives a start state, one operation, the text that operation must answer and the
  // phase left behind, with nullopt meaning an empty slot. For example, "main cancels active"
  // answers "stop 0a" and leaves Stopping, and "restore stopping" brings Stopping back to Active.
  struct Case {
    const char* name;
    Start start;
    Op op;
    std::string answer;
    std::optional<P> after;
  } cases[] = {
      {"begin on empty", Start::Empty, begin, "id", P::Reserved},
      {"begin on reserved", Start::Reserved, begin, "busy", P::Reserved},
      {"begin on active", Start::Active, begin, "busy", P::Active},
      {"begin on stopping", Start::Stopping, begin, "busy", P::Stopping},
      {"begin on cancelled", Start::Cancelled, begin, "busy", P::Cancelled},
      {"activate on empty", Start::Empty, activate, "false", std::nullopt},
      {"activate reserved", Start::Reserved, activate, "true", P::Active},
      {"activate another id", Start::Reserved, activate_other, "false", P::Reserved},
      {"activate active", Start::Active, activate, "false", P::Active},
      {"activate cancelled", Start::Cancelled, activate, "false", P::Cancelled},
      {"activate stopping", Start::Stopping, activate, "false", P::Stopping},
      {"ensure on empty", Start::Empty, ensure, "ok", std::nullopt},
      {"ensure on reserved", Start::Reserved, ensure, "busy", P::Reserved},
      {"ensure on active", Start::Active, ensure, "busy", P::Active},
      {"ensure on stopping", Start::Stopping, ensure, "busy", P::Stopping},
      {"ensure on cancelled", Start::Cancelled, ensure, "busy", P::Cancelled},
      {"main cancels empty", Start::Empty, cancel("main"), "none", std::nullopt},
      {"main cancels reserved", Start::Reserved, cancel("main"), "none", P::Cancelled},
      {"main cancels active", Start::Active, cancel("main"), "stop 0a", P::Stopping},
      {"main cancels stopping", Start::Stopping, cancel("main"), "none", P::Stopping},
      {"main cancels cancelled", Start::Cancelled, cancel("main"), "none", P::Cancelled},
      {"own companion cancels reserved", Start::Reserved, cancel(kOwnCompanion), "none", P::Cancelled},
      {"own companion cancels active", Start::Active, cancel(kOwnCompanion), "stop 0a", P::Stopping},
      {"own companion cancels stopping", Start::Stopping, cancel(kOwnCompanion), "none", P::Stopping},
      {"other companion cancels active", Start::Active, cancel(kOtherCompanion), "none", P::Active},
      {"other companion cancels reserved", Start::Reserved, cancel(kOtherCompanion), "none", P::Reserved},
      {"a non-UUID companion cancels active", Start::Active, cancel("study-companion-word"), "none", P::Active},
      {"another window cancels active", Start::Active, cancel("settings"), "none", P::Active},
      {"companion cancel from main", Start::Active, companion_cancel("main"), "none", P::Active},
      {"companion cancel, own, active", Start::Active, companion_cancel(kOwnCompanion), "stop 0a", P::Stopping},
      {"restore stopping", Start::Stopping, restore, "-", P::Active},
      {"restore another session", Start::Stopping, restore_other, "-", P::Stopping},
      {"restore active", Start::Active, restore, "-", P::Active},
      {"restore empty", Start::Empty, restore, "-", std::nullopt},
      {"restore cancelled", Start::Cancelled, restore, "-", P::Cancelled},
      {"main may save on empty", Start::Empty, may_save_main, "yes", std::nullopt},
      {"companion may save when active", Start::Active, may_save_own, "yes", P::Active},
      {"companion may not save when reserved", Start::Reserved, may_save_own, "no", P::Reserved},
      {"companion may not save when stopping", Start::Stopping, may_save_own, "no", P::Stopping},
      {"companion may not save when cancelled", Start::Cancelled, may_save_own, "no", P::Cancelled},
  };
  // A fresh slot per case keeps one case's result from leaking into the next.
  for (const auto& c : cases) {
    StudySlot slot;
    *slot.lock().value() = held(c.start);
    EXPECT_EQ(c.op(slot), c.answer) << c.name;
    EXPECT_EQ(phase_of(slot), c.after) << c.name;
  }
}

// Cancelling an Active study and then restoring with the returned stop must give back a study
// equal to held(Active), including episode, subtitles and video path.
TEST(StudySlotTest, ARestoreGivesBackTheWholeSessionAndTheGuardEmptiesAnyState) {
  StudySlot slot;
  *slot.lock().value() = held(Start::Active);
  auto stop = cancel_study_for_window(slot, "main");
  ASSERT_TRUE(stop.ok() && stop->has_value());
  // The stop carries exactly the values held() stored, with kSession as the session.
  EXPECT_EQ(**stop, stop_of(kSession));
  restore_study_after_failed_stop(slot, **stop);
  EXPECT_EQ(*slot.lock().value(), held(Start::Active));

  // Whatever non-empty state the slot holds, a StudyReservation built on it and destroyed at the
  // end of its block leaves the slot empty.
  for (Start start : {Start::Reserved, Start::Active, Start::Stopping, Start::Cancelled}) {
    // StudyReservation takes a shared_ptr to the slot, so the slot is created as a shared object
    // here.
    auto shared = std::make_shared<StudySlot>();
    *shared->lock().value() = held(start);
    { StudyReservation reservation(shared); }
    EXPECT_EQ(phase_of(*shared), std::nullopt);
  }
  // A new study starts only once the guard of the last one is gone.
  auto shared = std::make_shared<StudySlot>();
  auto first = begin_study(*shared);
  ASSERT_TRUE(first.ok());
  // The id begin_study returns must report version() 7.
  EXPECT_EQ(first->version(), 7);
  {
    // While this reservation lives, the slot still holds the Reserved study from the first begin,
    // so a second begin is refused. Leaving the block empties the slot and lets the next begin
    // succeed.
    StudyReservation reservation(shared);
    EXPECT_FALSE(begin_study(*shared).ok());
  }
  EXPECT_TRUE(begin_study(*shared).ok());
}

// The slot is poisoned the same way as in APoisonedSlotIsBusy, then every operation is tried on
// it.
TEST(StudySlotTest, APoisonedSlotRefusesOrIgnoresEveryOperation) {
  auto slot = std::make_shared<StudySlot>();
  try {
    auto guard = std::move(slot->lock()).value();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(begin_study(*slot).ok());
  EXPECT_FALSE(ensure_no_study(*slot).ok());
  EXPECT_FALSE(cancel_study_for_window(*slot, "main").ok());
  EXPECT_FALSE(cancel_study_for_companion(*slot, kOwnCompanion).ok());
  EXPECT_TRUE(cancel_study_for_window(*slot, "settings").ok()) << "no lock is taken for other windows";
  EXPECT_FALSE(activate_study(*slot, kStudy, kSession, "e", "s", "v"));
  EXPECT_FALSE(window_can_save_subtitle_overlay_style(*slot, kOwnCompanion).ok());
  // The main window's permission is answered ok and true even on a poisoned slot, the same answer
  // it gets on an empty one.
  EXPECT_TRUE(*window_can_save_subtitle_overlay_style(*slot, "main"));
  // Restore and the reservation's destructor return nothing, so the test only requires that both
  // finish without throwing on a poisoned slot.
  restore_study_after_failed_stop(*slot, stop_of(kSession));
  { StudyReservation reservation(slot); }
}

}  // namespace
}  // namespace yarno::app
