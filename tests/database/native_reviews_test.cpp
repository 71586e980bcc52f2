// Reviews of own cards: the prompt's attempt and its 30-minute life, the prompt row, the order
// of due cards, a rating's event, card state and study time, and which attempts a prompt
// clears.

#include "database/native_reviews.hpp"

#include "card_store_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::card;

// Tests own-card reviews: `native_prompt` opens an attempt for the next due card and records study
// time, and `rate_native` consumes that attempt. A rating writes a review event, moves the card's
// schedule, and adds an activity event, a study-time segment update and an outbox row. `prompt_at`
// requires that a prompt exists. When none does, it reports the failure and returns an empty
// `NativeReviewPrompt`, so the test goes on without dereferencing an empty result. `segments`
// counts only the 'yarnoCards' study-time segments. The cleanup tests insert raw `review_attempts`
// rows to check which attempts of which owner a new prompt removes.
class NativeReviews : public testing::CardStoreTest {
 protected:
  // Two checks are needed because the result can fail, or it can succeed and hold no prompt.
  NativeReviewPrompt prompt_at(UtcTime when) {
    auto prompt = native_prompt(db(), when);
    EXPECT_TRUE(prompt.ok());
    EXPECT_TRUE(prompt.ok() && prompt->has_value());
    // The ternary guards both dereferences: first of the result, then of the optional.
    return prompt.ok() && *prompt ? **prompt : NativeReviewPrompt{};
  }
  std::int64_t segments() { return count("SELECT count(*) FROM study_time_segments WHERE activity='yarnoCards'"); }
};

TEST_F(NativeReviews, NothingDueAnswersNoneAndRecordsNoStudyTime) {
  auto none = native_prompt(db(), at(0));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // The card becomes due at `at(100)`.
  add_cards({card("猫")}, at(100));
  // One second before the due time there is nothing to offer, and nothing is recorded.
  EXPECT_FALSE(*native_prompt(db(), at(99)));
  EXPECT_EQ(segments(), 0);
  EXPECT_EQ(prompt_at(at(100)).characters, "猫");
  // Study time starts only when a prompt is actually given.
  EXPECT_EQ(segments(), 1);
}

TEST_F(NativeReviews, ThePromptIsReofferedWithinThirtyMinutesAndRenewedAfter) {
  add_cards({card("猫", "ねこ", "cat")});
  const auto first = prompt_at(at(10));
  // At 29 minutes the open attempt is still alive, so the same attempt is offered again.
  const auto again = prompt_at(at(10) + 29min);
  EXPECT_EQ(again.attempt_id, first.attempt_id);
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts"), 1);
  // At exactly 30 minutes the attempt has expired, and a new one replaces it.
  const auto renewed = prompt_at(at(10) + 30min);
  EXPECT_NE(renewed.attempt_id, first.attempt_id);
  EXPECT_EQ(renewed.characters, "猫");
  // The expired attempt's row is removed, so only the renewed attempt remains.
  EXPECT_EQ(rows("SELECT uid FROM review_attempts"), (std::vector<std::string>{renewed.attempt_id}));
  // The replaced attempt can no longer be rated.
  auto late = rate_native(db(), first.attempt_id, domain::NativeRating::Good, at(10) + 31min);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), AppError::InvalidReviewAttempt);
}

TEST_F(NativeReviews, ThePromptRowCarriesTextsDueCountAndTheEarliestMedia) {
  add_cards({card("食べる", "たべる", "to eat", std::nullopt, "ご飯を食べる。"), card("猫"), card("犬")});
  const std::string first = rows("SELECT uid FROM native_cards ORDER BY id LIMIT 1").front();
  // The older image has no alt text and a path that sorts after the later image's path. Choosing
  // it therefore shows that the pick goes by the attachment's time.
  const std::string older = add_image(first, "/m/1.png", "2026-01-01T00:00:00+00:00");
  add_image(first, "/m/0.png", "2026-01-02T00:00:00+00:00", "a later image");
  const auto prompt = prompt_at(at(1));
  EXPECT_EQ(prompt.characters, "食べる");
  EXPECT_EQ(prompt.accepted_reading, "たべる");
  EXPECT_EQ(prompt.accepted_answer, "to eat");
  EXPECT_EQ(prompt.context_sentence, "ご飯を食べる。");
  EXPECT_EQ(prompt.context_translation, std::nullopt);
  // All three cards are due, so `remaining` counts the prompted card as well.
  EXPECT_EQ(prompt.remaining, 3u);
  EXPECT_EQ(prompt.audio_attachment_id, std::nullopt);
  EXPECT_EQ(prompt.image_attachment_id, older);
  EXPECT_EQ(prompt.image_attachment_alt, std::nullopt);
  EXPECT_EQ(prompt.image_attachment_side, "prompt");
}

TEST_F(NativeReviews, DueCardsComeByDueTimeThenReviewOrderThenId) {
  add_cards({card("一"), card("二"), card("三")}, at(0));
  // 三 is made due five seconds earlier, so it leads.
  exec("UPDATE native_cards SET due_at='" + format_rfc3339(at(-5)) + "' WHERE prompt='三'");
  // 二 and 一 stay due at the same time, so review_order decides between them. 二 has 0, and 一 sorts
  // last.
  exec("UPDATE native_cards SET review_order=0 WHERE prompt='二'");
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    auto prompt = prompt_at(at(10 + i));
    order.push_back(prompt.characters);
    // Each card is rated right after its prompt. The asserted order shows that a rated card is not
    // offered again within these seconds.
    ASSERT_TRUE(rate_native(db(), prompt.attempt_id, domain::NativeRating::Good, at(10 + i)).ok());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"三", "二", "一"}));
}

TEST_F(NativeReviews, ARatingWritesItsEventMovesTheCardAndIsNotAcceptedTwice) {
  const std::string uid = add_card("猫");
  const auto prompt = prompt_at(at(60));
  auto receipt = rate_native(db(), prompt.attempt_id, domain::NativeRating::Again, at(90));
  ASSERT_TRUE(receipt.ok());
  // An "again" rating is reported as not correct.
  EXPECT_FALSE(receipt->correct);
  EXPECT_EQ(receipt->accepted_answer, "meaning");
  EXPECT_EQ(receipt->message, "Native FSRS schedule updated.");
  EXPECT_FALSE(receipt->synced);

  // A card's first event has no before state, and its after state is valid JSON. The parameter
  // version carries the 'yarno-fsrs-v1-' prefix.
  EXPECT_EQ(rows("SELECT card_uid, attempt_uid, rating, reviewed_at, before_json IS NULL, "
                 "json_valid(after_json), fsrs_parameter_version LIKE 'yarno-fsrs-v1-%' "
                 "FROM native_review_events"),
            (std::vector<std::string>{uid + "|" + prompt.attempt_id + "|again|" + format_rfc3339(at(90)) + "|1|1|1"}));
  // "Again" puts the card into learning, with the rating time as its last review and a due time
  // after it.
  EXPECT_EQ(rows("SELECT learning_phase, last_review_at, due_at > '" + format_rfc3339(at(90)) +
                 "', fsrs_state_json IS NOT NULL FROM native_cards"),
            (std::vector<std::string>{"learning|" + format_rfc3339(at(90)) + "|1|1"}));
  EXPECT_EQ(rows("SELECT subject_uid, properties_json FROM activity_events WHERE event_type='native_review'"),
            (std::vector<std::string>{uid + "|{\"rating\":\"again\"}"}));
  // Prompt and rating 30 s apart share one segment that now ends at the rating.
  EXPECT_EQ(rows("SELECT started_at, last_active_at FROM study_time_segments WHERE activity='yarnoCards'"),
            (std::vector<std::string>{format_rfc3339(at(60)) + "|" + format_rfc3339(at(90))}));
  // The updated segment leaves one study-time outbox row.
  EXPECT_EQ(count("SELECT count(*) FROM study_time_outbox"), 1);

  // The attempt was consumed by the first rating, so a second rating is refused and no event is
  // added.
  auto second = rate_native(db(), prompt.attempt_id, domain::NativeRating::Good, at(91));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), AppError::InvalidReviewAttempt);
  EXPECT_EQ(count("SELECT count(*) FROM native_review_events"), 1);

  // The next rating of the card carries the first one's state as its before state.
  exec("UPDATE native_cards SET due_at='" + format_rfc3339(at(100)) + "'");
  const auto next = prompt_at(at(100));
  ASSERT_TRUE(rate_native(db(), next.attempt_id, domain::NativeRating::Easy, at(100)).ok());
  // The join matches exactly one pair: the second event's before state equals the first event's
  // after state.
  EXPECT_EQ(count("SELECT count(*) FROM native_review_events e JOIN native_review_events f ON f.after_json=e.before_json"),
            1);
}

TEST_F(NativeReviews, UnreadableStoredMemoryFailsTheRatingAndChangesNothing) {
  add_card("猫");
  // Stability holds a string, so the stored memory state cannot be read.
  exec("UPDATE native_cards SET fsrs_state_json='{\"stability\":\"x\"}'");
  const auto prompt = prompt_at(at(1));
  auto rating = rate_native(db(), prompt.attempt_id, domain::NativeRating::Good, at(2));
  ASSERT_FALSE(rating.ok());
  EXPECT_EQ(rating.error(), AppError::InvalidImport);
  // The attempt stays open, which shows the failed rating kept nothing.
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE consumed_at IS NULL"), 1);
}

TEST_F(NativeReviews, APromptClearsExpiredAttemptsAndConsumedOwnOnesButKeepsConsumedWaniKaniAttempts) {
  add_card("猫");
  // Inserts three attempts: a consumed WaniKani one (…a), an open WaniKani one that expired at
  // `at(999)` (…b), and a consumed own-card one (…c).
  exec("INSERT INTO review_attempts(uid,owner,subject_uid,question,expires_at,consumed_at) VALUES"
       "('0190a3c2-0000-7000-8000-00000000000a','wanikani','s1','meaning','" + format_rfc3339(at(5000)) +
       "','" + format_rfc3339(at(900)) + "'),"
       "('0190a3c2-0000-7000-8000-00000000000b','wanikani','s2','reading','" + format_rfc3339(at(999)) + "',NULL),"
       "('0190a3c2-0000-7000-8000-00000000000c','native_fsrs','c1','meaning','" + format_rfc3339(at(5000)) +
       "','" + format_rfc3339(at(900)) + "')");
  prompt_at(at(1000));
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE uid='0190a3c2-0000-7000-8000-00000000000a'"), 1);
  // Of the three, only …a survives the prompt at `at(1000)`: …b has expired, and …c is a consumed
  // own-card attempt.
  EXPECT_EQ(count("SELECT count(*) FROM review_attempts WHERE uid LIKE '0190a3c2-0000-7000-8000-00000000000%'"), 1);
}

TEST_F(NativeReviews, ACardUnderAnotherOwnersOpenAttemptIsNotPicked) {
  const std::string uid = add_card("猫");
  // An open WaniKani attempt whose subject is this card's uid, valid until `at(5000)`.
  exec("INSERT INTO review_attempts(uid,owner,subject_uid,question,expires_at) VALUES"
       "('0190a3c2-0000-7000-8000-00000000000d','wanikani','" + uid + "','meaning','" + format_rfc3339(at(5000)) + "')");
  auto none = native_prompt(db(), at(10));
  ASSERT_TRUE(none.ok());
  // The only card is held by that other owner's attempt, so no prompt is given.
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace yarno::database
