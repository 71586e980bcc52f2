// The pronunciation lookup's checks in their order and the session audio switch, over
// sessions built from the real resource fixtures.

#include <gtest/gtest.h>

#include "database/official_pronunciation.hpp"
#include "official_review_support.hpp"

namespace yarno::database::testing {
namespace {

// Maps a lookup's outcome to one string: its reason when unavailable, "available" when found, and
// "error" when the lookup itself fails, which also records a failure.
class PronunciationLookup : public OfficialReviewTest {
 protected:
  std::string reason(const std::string& attempt) {
    auto found = official_pronunciation_lookup(db(), attempt);
    EXPECT_TRUE(found.ok());
    if (!found.ok()) return "error";
    if (auto* missing = std::get_if<PronunciationUnavailable>(&*found)) return missing->reason;
    return "available";
  }
};

// One vocabulary session is walked through the lookup's refusals as each becomes true: unknown
// uid, meaning question, unanswered reading, wrong reading still pending, superseded attempt and
// session audio off. Then comes the available result, followed by the missing provider URL and
// finally an attempt owned by native_fsrs.
TEST_F(PronunciationLookup, AnsweredVocabularyReadingIsAvailableAndEveryEarlierStepNamesItsReason) {
  seed({"vocabulary.json"});
  ReviewPrompt meaning = start();
  ASSERT_EQ(meaning.question, "meaning");
  EXPECT_EQ(reason("not-a-uuid"), "attempt_not_found");
  EXPECT_EQ(reason(meaning.attempt_id), "not_reading_attempt");
  ReviewPrompt reading = next(meaning.attempt_id, "one thing").next_prompt;
  ASSERT_EQ(reading.question, "reading");
  EXPECT_EQ(reason(reading.attempt_id), "attempt_not_consumed");

  // A wrong reading leaves the prompt pending; the retry supersedes it once answered.
  ReviewPrompt retry = next(reading.attempt_id, "ふたつ").next_prompt;
  // The wrong answer created a retry attempt while the prompt stays pending. So the first reading
  // attempt is answered, but its prompt is still incomplete.
  EXPECT_EQ(reason(reading.attempt_id), "prompt_not_complete");
  // The switch is flipped through the live retry attempt before that attempt is answered.
  ASSERT_TRUE(set_official_session_pronunciation_audio(db(), retry.attempt_id, false).ok());
  submit(retry.attempt_id, "ひとつ", 2);
  EXPECT_EQ(reason(reading.attempt_id), "superseded_reading_attempt");
  EXPECT_EQ(reason(retry.attempt_id), "session_audio_disabled_or_missing");
  // Audio is turned back on directly in the table rather than through the switch.
  exec("UPDATE official_review_sessions SET pronunciation_audio_enabled=1");
  auto found = official_pronunciation_lookup(db(), retry.attempt_id);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(std::holds_alternative<PronunciationAvailable>(*found));
  EXPECT_EQ(std::get<PronunciationAvailable>(*found),
            (PronunciationAvailable{"https://files.wanikani.com/mpeg-first", "audio/mpeg"}));

  // Removing the assignment's audio URL turns an available result into provider_audio_missing.
  exec("UPDATE wanikani_assignments SET pronunciation_audio_url=NULL");
  EXPECT_EQ(reason(retry.attempt_id), "provider_audio_missing");
  exec("UPDATE review_attempts SET owner='native_fsrs' WHERE uid='" + retry.attempt_id + "'");
  EXPECT_EQ(reason(retry.attempt_id), "not_wanikani_attempt");
}

// A correctly answered kanji reading still has no recording, because the subject carries none.
TEST_F(PronunciationLookup, AKanjiReadingHasNoRecording) {
  seed({"kanji.json"});
  ReviewPrompt meaning = start();
  ReviewPrompt reading = next(meaning.attempt_id, "one").next_prompt;
  submit(reading.attempt_id, "いち");
  EXPECT_EQ(reason(reading.attempt_id), "subject_has_no_pronunciation_audio");
}

// Turning audio off sets the session row to 0 and still succeeds when called a second time, while
// the saved settings row keeps its 1. An unknown attempt, and an attempt whose session has been
// marked finished, are both refused.
TEST_F(PronunciationLookup, TheSwitchNeedsAWaniKaniAttemptOfAnOpenSession) {
  seed({"vocabulary.json"});
  ReviewPrompt meaning = start();
  EXPECT_TRUE(set_official_session_pronunciation_audio(db(), meaning.attempt_id, false).ok());
  EXPECT_EQ(count("SELECT pronunciation_audio_enabled FROM official_review_sessions"), 0);
  EXPECT_TRUE(set_official_session_pronunciation_audio(db(), meaning.attempt_id, false).ok());
  EXPECT_EQ(count("SELECT pronunciation_audio_enabled FROM official_review_settings"), 1);
  for (const std::string attempt : {std::string("nobody"), meaning.attempt_id}) {
    if (attempt == meaning.attempt_id) exec("UPDATE official_review_sessions SET finished_at='2026-03-01T11:00:00+00:00'");
    auto refused = set_official_session_pronunciation_audio(db(), attempt, true);
    ASSERT_FALSE(refused.ok()) << attempt;
    EXPECT_EQ(refused.error(), AppError::InvalidReviewAttempt);
  }
}

}  // namespace
}  // namespace yarno::database::testing
