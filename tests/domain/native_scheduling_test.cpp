/*
 * Traces schedule_native through learning steps, review intervals and fuzz, along with the helpers
 * it relies on: whole_day_interval, fuzzed_days, the NativeMemory JSON form, rating texts and
 * normalize_answer. schedule_native takes the card's memory (none for a new card), a rating,
 * elapsed days, the parameters, the stored phase and step index, the current time and a seed. Each
 * call in a walk feeds the previous result's memory(), phase and step_index into the next, as a
 * card would move. While a card is on a short-term step its due time is now plus that step's
 * minutes; otherwise it is now plus the interval days, shifted by fuzz when enabled while
 * interval_days itself stays unfuzzed.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "domain/native_scheduling.hpp"

namespace yarno::domain {
namespace {

using std::chrono::days;
using std::chrono::minutes;
using R = NativeRating;

// The sub-second part checks that due times keep now's fraction rather than being rounded to a
// second or minute.
const UtcTime kNow = *parse_rfc3339("2026-03-01T10:00:00.123456789Z");
// Used as the fuzz seed; only the sum of its bytes matters to fuzzed_days.
constexpr const char* kSeed = "0190a5e0-0000-7000-8000-000000000000";

// Expected phase, offset from now and step index; a zero due_after means due at now plus the
// returned interval days.
struct Outcome {
  std::string phase;
  std::chrono::nanoseconds due_after;
  std::uint32_t step_index;
};

TEST(NativeSchedulingTest, DefaultStepsWalkANewCardToReview) {
  const FsrsParameters p = default_fsrs_parameters();
  // A first good proposes 2.3065 days: g = 2.
  auto first = schedule_native(std::nullopt, R::Good, 0, p, "new", 0, kNow, kSeed);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->phase, "learning");
  EXPECT_EQ(first->due, kNow + minutes(1));  // the fraction of now is kept
  // step_index counts the steps entered, so after the first step it is 1 and due uses the step at
  // index 0, 1 minute; the next good gives 2 and 10 minutes.
  EXPECT_EQ(first->step_index, 1u);
  EXPECT_EQ(first->interval_days, 2u);
  EXPECT_FLOAT_EQ(first->stability, 2.3065f);

  auto second = schedule_native(first->memory(), R::Good, 0, p, first->phase, first->step_index, kNow, kSeed);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->phase, "learning");
  EXPECT_EQ(second->due, kNow + minutes(10));
  EXPECT_EQ(second->step_index, 2u);

  auto third = schedule_native(second->memory(), R::Good, 0, p, second->phase, second->step_index, kNow, kSeed);
  ASSERT_TRUE(third.ok());
  // With both steps used, the next good graduates: step_index resets to 0 and due is exactly the
  // interval days, fuzz being off.
  EXPECT_EQ(third->phase, "review");
  EXPECT_EQ(third->step_index, 0u);
  EXPECT_EQ(third->due, kNow + days(third->interval_days));

  // A lapse relearns for 10 minutes, and the next good returns to review.
  NativeMemory review{10.0f, 5.0f, 10};
  // Again in review enters relearning on its single 10-minute step, and the interval drops to 1
  // day.
  auto lapse = schedule_native(review, R::Again, 10, p, "review", 0, kNow, kSeed);
  ASSERT_TRUE(lapse.ok());
  EXPECT_EQ(lapse->phase, "relearning");
  EXPECT_EQ(lapse->due, kNow + minutes(10));
  EXPECT_EQ(lapse->step_index, 1u);
  EXPECT_EQ(lapse->interval_days, 1u);  // 1.39 days proposed
  auto back = schedule_native(lapse->memory(), R::Good, 0, p, "relearning", 1, kNow, kSeed);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->phase, "review");
  EXPECT_EQ(back->step_index, 0u);
}

// Each case starts at a phase and step index, rates with 3 elapsed days, and checks the next
// phase, step and due; only new cards go without memory. From the rows: again restarts at step 1,
// hard and good advance one step, easy graduates at once, an index past the last step graduates on
// hard or good, review ignores its index, and with no relearning steps or short-term off, again
// goes straight to a review interval.
TEST(NativeSchedulingTest, StepsByPhaseRatingAndIndex) {
  const FsrsParameters defaults = default_fsrs_parameters();
  FsrsParameters no_relearning = defaults;
  no_relearning.relearning_steps_minutes = {};
  FsrsParameters no_short_term = defaults;
  no_short_term.enable_short_term = false;
  const NativeMemory memory{10.0f, 5.0f, 10};

  struct Case {
    const char* label;
    // Held by reference, so each case must name a parameters object that outlives the array; the
    // three locals do.
    const FsrsParameters& p;
    const char* phase;
    std::uint32_t step;
    R rating;
    Outcome want;  // due_after of zero: due in g days
  } cases[] = {
      {"new again", defaults, "new", 0, R::Again, {"learning", minutes(1), 1}},
      {"new hard", defaults, "new", 0, R::Hard, {"learning", minutes(1), 1}},
      {"new easy", defaults, "new", 0, R::Easy, {"review", {}, 0}},
      {"learning 1 hard", defaults, "learning", 1, R::Hard, {"learning", minutes(10), 2}},
      {"learning 1 again", defaults, "learning", 1, R::Again, {"learning", minutes(1), 1}},
      {"learning 5 again", defaults, "learning", 5, R::Again, {"learning", minutes(1), 1}},
      {"learning 2 good", defaults, "learning", 2, R::Good, {"review", {}, 0}},
      {"learning 5 hard", defaults, "learning", 5, R::Hard, {"review", {}, 0}},
      {"learning 0 easy", defaults, "learning", 0, R::Easy, {"review", {}, 0}},
      {"relearning 0 hard", defaults, "relearning", 0, R::Hard, {"relearning", minutes(10), 1}},
      {"relearning 1 good", defaults, "relearning", 1, R::Good, {"review", {}, 0}},
      {"review again", defaults, "review", 0, R::Again, {"relearning", minutes(10), 1}},
      {"review 3 hard", defaults, "review", 3, R::Hard, {"review", {}, 0}},
      {"review good", defaults, "review", 0, R::Good, {"review", {}, 0}},
      {"review again, no relearning", no_relearning, "review", 0, R::Again, {"review", {}, 0}},
      {"new again, no short term", no_short_term, "new", 0, R::Again, {"review", {}, 0}},
      {"relearning again, no short term", no_short_term, "relearning", 0, R::Again, {"review", {}, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<NativeMemory> m;
    if (std::string_view(c.phase) != "new") m = memory;
    auto s = schedule_native(m, c.rating, 3, c.p, c.phase, c.step, kNow, kSeed);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->phase, c.want.phase);
    EXPECT_EQ(s->step_index, c.want.step_index);
    // Every outcome carries an interval of at least 1 day, even when due is a short step.
    EXPECT_GE(s->interval_days, 1u);
    auto expected_due = c.want.due_after.count() ? kNow + c.want.due_after : kNow + days(s->interval_days);
    EXPECT_EQ(s->due, expected_due);
  }
}

// Proposed days round half up and clamp to 1..maximum: 2.5 gives 3, 2.49 gives 2, 400.5 with a
// maximum of 365 gives 365. Negative, zero and NaN all give 1, and 5e9, beyond uint32 range, gives
// the maximum.
TEST(NativeSchedulingTest, WholeDayIntervalRoundsAndBounds) {
  constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    double proposed;
    std::uint32_t maximum, want;
  } cases[] = {
      {0.4, 36500, 1},     {2.5, 36500, 3},    {2.49, 36500, 2},      {-3.0, 36500, 1},
      {0.0, 36500, 1},     {1e12, 36500, 36500}, {36500.4, 36500, 36500}, {400.5, 365, 365},
      {5e9, u32_max, u32_max}, {7.5, 1, 1}, {std::numeric_limits<double>::quiet_NaN(), 36500, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(whole_day_interval(c.proposed, c.maximum), c.want) << c.proposed << " max " << c.maximum;
}

// fuzzed_days(g, max, seed) picks from g−r..g+r with offset byte sum mod (2r+1), then clamps to
// max. From the cases r is 0 for g up to 2, 1 at g = 3, 2 at g = 45 and 20 at g = 400.
TEST(NativeSchedulingTest, FuzzSpreadsByTheSeedsByteSum) {
  // The seed's bytes sum to the offset directly for one-byte seeds.
  auto seed = [](unsigned char sum) { return std::string(1, static_cast<char>(sum)); };
  EXPECT_EQ(fuzzed_days(2, 36500, seed(1)), 2u);
  EXPECT_EQ(fuzzed_days(1, 36500, seed(7)), 1u);
  // g = 3: r = 1, offsets 0..2 give 2..4.
  EXPECT_EQ(fuzzed_days(3, 36500, ""), 2u);
  EXPECT_EQ(fuzzed_days(3, 36500, seed(1)), 3u);
  EXPECT_EQ(fuzzed_days(3, 36500, seed(2)), 4u);
  EXPECT_EQ(fuzzed_days(3, 36500, seed(3)), 2u);
  // g = 45: r = 2, 43..47, every value reachable.
  std::set<std::uint32_t> seen;
  for (int s = 0; s < 10; ++s) seen.insert(fuzzed_days(45, 36500, seed(static_cast<unsigned char>(s))));
  EXPECT_EQ(seen, (std::set<std::uint32_t>{43, 44, 45, 46, 47}));
  // "ab": 97 + 98 = 195, 195 % 5 = 0.
  EXPECT_EQ(fuzzed_days(45, 36500, "ab"), 43u);
  // Never beyond the maximum: g = 400, r = 20.
  EXPECT_EQ(fuzzed_days(400, 400, seed(40)), 400u);
  // Seed 40 gives 380 + 40 = 420, cut to 400 above; offset 0 gives 380, under the maximum, so the
  // clamp only bites on the high side.
  EXPECT_EQ(fuzzed_days(400, 400, seed(0)), 380u);
}

// Fuzz moves only the due time of a graduation, while interval_days stays the unfuzzed value and
// short steps stay exact.
TEST(NativeSchedulingTest, FuzzAppliesOnlyToGraduationsAndNeverToTheReturnedInterval) {
  FsrsParameters p = default_fsrs_parameters();
  p.enable_fuzz = true;
  const NativeMemory memory{10.0f, 5.0f, 10};
  // Good after 10 days proposes 32.03 days: g = 32, r = 1.
  auto low = schedule_native(memory, R::Good, 10, p, "review", 0, kNow, "");
  auto high = schedule_native(memory, R::Good, 10, p, "review", 0, kNow, "\x02");
  ASSERT_TRUE(low.ok() && high.ok());
  EXPECT_EQ(low->interval_days, 32u);
  // An empty seed sums to 0, offset 0, so 32 − 1 = 31 days.
  EXPECT_EQ(low->due, kNow + days(31));
  EXPECT_EQ(high->interval_days, 32u);
  // A single byte of value 2 gives offset 2, so 32 + 1 = 33 days.
  EXPECT_EQ(high->due, kNow + days(33));
  // The same seed always gives the same due time.
  EXPECT_EQ(schedule_native(memory, R::Good, 10, p, "review", 0, kNow, kSeed)->due,
            schedule_native(memory, R::Good, 10, p, "review", 0, kNow, kSeed)->due);
  // A short-term step is not fuzzed.
  EXPECT_EQ(schedule_native(memory, R::Again, 10, p, "review", 0, kNow, "")->due, kNow + minutes(10));

  // With the maximum at 1 every graduation lands exactly one day out whatever the seed, because
  // fuzz is clamped to the maximum and the interval to at least 1.
  p.maximum_interval = 1;
  for (R rating : {R::Hard, R::Good, R::Easy}) {
    auto s = schedule_native(memory, rating, 10, p, "review", 0, kNow, "\x01");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->due, kNow + days(1));
    EXPECT_EQ(s->interval_days, 1u);
  }
}

// Checks run in a fixed order: parameter validation first, then the memory model, where zero
// stability gives InvalidImport, then the phase, which must match a known name exactly; a
// capitalised or empty phase gives UnsupportedDatabaseVersion.
TEST(NativeSchedulingTest, ErrorsComeInTheirOrder) {
  FsrsParameters invalid = default_fsrs_parameters();
  invalid.maximum_interval = 0;
  const FsrsParameters valid = default_fsrs_parameters();
  const NativeMemory unusable{0.0f, 5.0f, 1};
  const NativeMemory usable{10.0f, 5.0f, 10};
  struct Case {
    const char* label;
    const FsrsParameters& p;
    std::optional<NativeMemory> memory;
    const char* phase;
    AppError::Variant want;
  } cases[] = {
      {"invalid parameters before a bad phase", invalid, usable, "Review", AppError::InvalidFsrsSettings},
      {"invalid parameters before a bad state", invalid, unusable, "review", AppError::InvalidFsrsSettings},
      {"model failure before a bad phase", valid, unusable, "graduated", AppError::InvalidImport},
      {"phase compared exactly", valid, usable, "Review", AppError::UnsupportedDatabaseVersion},
      {"empty phase", valid, std::nullopt, "", AppError::UnsupportedDatabaseVersion},
  };
  for (const auto& c : cases) {
    auto s = schedule_native(c.memory, R::Good, 0, c.p, c.phase, 0, kNow, kSeed);
    ASSERT_FALSE(s.ok()) << c.label;
    EXPECT_EQ(s.error(), c.want) << c.label;
  }
}

// The longest allowed step, 52560000 minutes, and the largest interval, 36500 days, both land
// exactly at now plus that span.
TEST(NativeSchedulingTest, LongestStepsAndIntervalsStayInRange) {
  FsrsParameters p = default_fsrs_parameters();
  p.learning_steps_minutes = {52'560'000};
  auto step = schedule_native(std::nullopt, R::Good, 0, p, "new", 0, kNow, kSeed);
  ASSERT_TRUE(step.ok());
  EXPECT_EQ(step->due, kNow + minutes(52'560'000));
  auto longest = schedule_native(NativeMemory{36000.0f, 1.0f, 36000}, R::Easy, 36500, p, "review", 0, kNow, kSeed);
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->interval_days, 36500u);
  EXPECT_EQ(longest->due, kNow + days(36500));
}

// The object form writes floats with at least one decimal and the three keys in a fixed order.
// Reading also takes a three-element array and ignores unknown keys, but refuses missing or
// duplicate keys, wrong types, fractional or negative interval_days, arrays of other lengths, null
// and empty text.
TEST(NativeMemoryTest, JsonFormAndStrictReading) {
  NativeMemory memory{2.3065f, 2.118104f, 2};
  EXPECT_EQ(write_native_memory(memory), R"({"stability":2.3065,"difficulty":2.118104,"interval_days":2})");
  EXPECT_EQ(write_native_memory({1.0f, 10.0f, 0}), R"({"stability":1.0,"difficulty":10.0,"interval_days":0})");
  auto back = parse_native_memory(write_native_memory(memory));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, memory);
  EXPECT_EQ(*parse_native_memory("[2.3065,2.118104,2]"), memory);
  EXPECT_EQ(*parse_native_memory(R"({"interval_days":2,"extra":[1],"difficulty":2.118104,"stability":2.3065})"),
            memory);
  for (const char* bad : {R"({"stability":1,"difficulty":5})", R"({"stability":1,"stability":2,"difficulty":5,"interval_days":1})",
                          R"({"stability":"1","difficulty":5,"interval_days":1})",
                          R"({"stability":1,"difficulty":5,"interval_days":1.5})",
                          R"({"stability":1,"difficulty":5,"interval_days":-1})", "[1,5]", "[1,5,1,0]", "null", ""}) {
    EXPECT_FALSE(parse_native_memory(bad).ok()) << bad;
  }
}

// Ratings 0..3 map to again, hard, good and easy; parsing is exact, refusing other case, digits,
// empty text and surrounding spaces.
TEST(NativeRatingTest, TextsInGradeOrder) {
  const char* texts[] = {"again", "hard", "good", "easy"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(native_rating_text(static_cast<R>(i)), texts[i]);
    EXPECT_EQ(parse_native_rating(texts[i]), static_cast<R>(i));
  }
  for (const char* bad : {"Good", "GOOD", "2", "", " good"}) EXPECT_FALSE(parse_native_rating(bad)) << bad;
}

// Answers are trimmed, lower-cased with full Unicode case mapping, and each run of white space,
// including no-break space, ideographic space and line separator, becomes one ASCII space.
TEST(NormalizeAnswerTest, TrimsLowerCasesAndFoldsWhiteSpace) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"  cat\t\n", "cat"},
      {"big \t  black\u00a0\u00a0cat", "big black cat"},
      {"\u3000ねこ\u3000\u3000です\u3000", "ねこ です"},
      {"ÄPFEL", "äpfel"},
      {"İ", "i\u0307"},  // full mapping: one letter becomes two
      {" \t\r\n\u3000 ", ""},
      {"", ""},
      {"Cat\u2028Dog", "cat dog"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_answer(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace yarno::domain
