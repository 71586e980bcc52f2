// What each window sees of the study slot: the main window everything, a companion window
// only its own study session, any other window nothing; a poisoned slot refuses everyone.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/seams/study_slot.hpp"

namespace yarno::app::seams {
namespace {

const std::string kStudyId = "0190a3c2-7b4e-7cc1-8d2f-3e4a5b6c7d8e";

TEST(StudySlotTest, EachWindowSeesOnlyWhatItMay) {
  StudySlot slot;
  auto empty = caller_study_state(slot, "main");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());

  StudyPlayback study;
  study.phase = StudyPhase::Stopping;
  study.study_id = *Uuid::parse(kStudyId);
  study.episode_id = "episode";
  *slot.lock().value() = study;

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
    ASSERT_TRUE(seen.ok()) << c.label;
    EXPECT_EQ(seen->has_value(), c.sees) << c.label;
    if (seen->has_value()) {
      EXPECT_EQ((*seen)->phase, StudyPhase::Stopping);
      EXPECT_EQ((*seen)->episode_id, "episode");
    }
  }
}

TEST(StudySlotTest, APoisonedSlotIsBusy) {
  StudySlot slot;
  try {
    auto guard = std::move(slot.lock()).value();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  auto seen = caller_study_state(slot, "main");
  ASSERT_FALSE(seen.ok());
  EXPECT_EQ(seen.error(), AppError::Busy);
}

}  // namespace
}  // namespace yarno::app::seams
