// The due-row query and the retry look-ups compare stored times through the index on
// next_attempt_at: over the two forms times are stored in (the program's "+00:00" with 0, 3, 6
// or 9 fraction digits, the migrations' ".mmmZ") and over times a few milliseconds around now,
// they answer exactly what a plain julianday() comparison of every row answers.

#include <chrono>

#include "database/progress_outbox.hpp"
#include "watching_support.hpp"

namespace yarno::database {
namespace {

using namespace std::chrono_literals;
using testing::at;

// The migrations' form: milliseconds and Z, as SQLite's strftime('%Y-%m-%dT%H:%M:%fZ') writes.
std::string migration_form(UtcTime time) {
  // Flooring to milliseconds drops finer digits rather than rounding them: 100.250125001 s gives
  // 250 ms. The text therefore names an instant up to 1 ms earlier than time.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(time);
  std::string text = format_rfc3339(std::chrono::floor<std::chrono::seconds>(time));
  // Keeps only the 19 characters YYYY-MM-DDTHH:MM:SS and drops whatever suffix format_rfc3339 adds
  // to a whole-second time, so the fraction and Z below take its place.
  text.resize(19);
  // Eight bytes hold the five characters of .mmmZ plus the terminator. The count is the
  // millisecond floor minus the second floor, so it lies from 0 to 999 and always prints as three
  // digits.
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ",
                static_cast<int>((ms - std::chrono::floor<std::chrono::seconds>(time)).count()));
  return text + fraction;
}

// Fixture on WatchingTest. It starts from one outbox row made by complete(0, 0) and reuses that
// row's link and episode uids for the rows add_row writes. It then compares the program's due and
// retry answers with the julianday references below.
class ProgressOutboxTimes : public testing::WatchingTest {
 protected:
  void SetUp() override {
    WatchingTest::SetUp();
    complete(0, 0);
    // The two uids come back joined by '|' in one column and are split below at the first '|'.
    auto link = rows("SELECT provider_link_uid || '|' || anime_episode_uid FROM anime_provider_progress_outbox");
    ASSERT_EQ(link.size(), 1u);
    link_ = link[0].substr(0, link[0].find('|'));
    episode_ = link[0].substr(link[0].find('|') + 1);
    // The row from complete() becomes 'submitted', which is outside the 'pending' and 'failed'
    // statuses both references filter on. Only rows that the tests add take part.
    exec("UPDATE anime_provider_progress_outbox SET status='submitted'");
  }

  // A waiting row retried at `next` (a stored text, or NULL).
  void add_row(int i, const std::string& status, const std::optional<std::string>& next) {
    // Foreign keys are off for the insert so that the made-up completion_uid 'c<i>' need not name
    // a stored completion. They are turned back on straight after.
    exec("PRAGMA foreign_keys=OFF");
    // The uid is i in eight hex digits and created_at is at(-1000 + i). The due query's ORDER BY
    // created_at, uid therefore returns rows in the order of i.
    exec("INSERT INTO anime_provider_progress_outbox(uid,provider_key,provider_link_uid,completion_uid,"
         "anime_episode_uid,intent_type,season_number,episode_number,episode_kind,status,created_at,updated_at,"
         "attempt_count,next_attempt_at) VALUES(printf('%08x-0000-7000-8000-000000000000'," + std::to_string(i) +
         "),'anilist','" + link_ + "',printf('c%d'," + std::to_string(i) + "),'" + episode_ +
         "','episode_completed',1,'1','regular','" + status + "','" + format_rfc3339(at(-1000 + i)) + "','" +
         format_rfc3339(at(0)) + "',1," + (next ? "'" + *next + "'" : std::string("NULL")) + ")");
    exec("PRAGMA foreign_keys=ON");
  }

  // What a comparison of every row through julianday() answers.
  std::vector<std::string> due_by_julianday(UtcTime now) {
    // now is written in the program's form. julianday() gives equal instants the same number
    // whichever form stores them, which is what makes this query the reference.
    const std::string n = format_rfc3339(now);
    return rows("SELECT uid FROM anime_provider_progress_outbox WHERE provider_key='anilist' AND status IN "
                "('pending','failed') AND (next_attempt_at IS NULL OR julianday(next_attempt_at)<=julianday('" + n +
                "')) AND NOT EXISTS(SELECT 1 FROM anime_provider_progress_cooldowns cd WHERE "
                "julianday(cd.next_attempt_at)>julianday('" + n + "')) ORDER BY created_at, uid LIMIT " + std::to_string(kMaxDueOutboxRows));
  }
  // Takes the earliest stored time after now among cooldowns and waiting rows, ordered by
  // julianday with the text as tie-break. It converts that to whole seconds, rounded down and
  // raised to at least 1. A program-form time 400 µs ahead gives 0, then 1; one 3 h ahead gives
  // 10800.
  std::optional<std::int64_t> retry_by_julianday(UtcTime now) {
    const std::string n = format_rfc3339(now);
    auto first = rows("SELECT t FROM (SELECT next_attempt_at AS t FROM anime_provider_progress_cooldowns WHERE "
                      "julianday(next_attempt_at)>julianday('" + n + "') UNION ALL SELECT next_attempt_at FROM "
                      "anime_provider_progress_outbox WHERE status IN ('pending','failed') AND next_attempt_at IS NOT "
                      "NULL AND julianday(next_attempt_at)>julianday('" + n + "')) ORDER BY julianday(t), t LIMIT 1");
    if (first.empty()) return std::nullopt;
    auto seconds = std::chrono::floor<std::chrono::seconds>(*parse_rfc3339(first[0]) - now).count();
    return seconds < 1 ? 1 : seconds;
  }
  // Returns the uids from due(), up to kMaxDueOutboxRows, in the order it returns them. The
  // comparison with the reference therefore checks order as well as membership.
  std::vector<std::string> due_uids(UtcTime now) {
    std::vector<std::string> out;
    for (const auto& row : due(now, kMaxDueOutboxRows)) out.push_back(row.uid);
    return out;
  }

  std::string link_;
  std::string episode_;
};

// Instants a few milliseconds (and fractions of one) around a moment with each fraction width.
const UtcTime kNows[] = {at(100), at(100, 250), at(100) + 250'125us, at(100) + 250'125'001ns};
// Offsets of ±1 ns and ±500 µs are finer than the millisecond that migration_form keeps, so the
// two forms of one instant can land on different sides of now. 3 h stays ahead of every shift the
// second test applies.
const std::chrono::nanoseconds kOffsets[] = {-3s, -2ms, -1ms, -500us, -1ns, 0ns, 1ns, 400us, 1ms, 2ms, 3ms, 1s, 3h};

// One row is rewritten for every now, offset, form and status: 4 × 13 × 2 × 2 = 208 runs. Each run
// is compared with both references.
TEST_F(ProgressOutboxTimes, OneRowAtATimeInEitherFormIsDueAndRetriedAsBefore) {
  add_row(1, "failed", std::nullopt);
  const std::string uid = rows("SELECT uid FROM anime_provider_progress_outbox WHERE status='failed'")[0];
  int due_count = 0;
  int waiting_count = 0;
  for (UtcTime now : kNows) {
    for (auto offset : kOffsets) {
      for (bool program_form : {true, false}) {
        for (const char* status : {"pending", "failed"}) {
          const std::string text = program_form ? format_rfc3339(now + offset) : migration_form(now + offset);
          exec("UPDATE anime_provider_progress_outbox SET status='" + std::string(status) + "', next_attempt_at='" +
               text + "' WHERE uid='" + uid + "'");
          const std::string name = format_rfc3339(now) + " vs " + text + " (" + status + ")";
          const auto due_now = due_uids(now);
          EXPECT_EQ(due_now, due_by_julianday(now)) << name;
          EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", now), retry_by_julianday(now)) << name;
          (due_now.empty() ? waiting_count : due_count) += 1;
        }
      }
    }
  }
  // Both sides of the boundary were met.
  EXPECT_GT(due_count, 40);
  EXPECT_GT(waiting_count, 40);
}

// Each base and offset adds two rows: one in the program's form and one in the migrations' form 7
// ms later. One row with a NULL time follows.
TEST_F(ProgressOutboxTimes, ManyRowsOfBothFormsAndACooldownAnswerAsBefore) {
  int i = 0;
  for (UtcTime base : kNows)
    for (auto offset : kOffsets) {
      const std::string status = i % 2 ? "pending" : "failed";
      add_row(++i, status, format_rfc3339(base + offset));
      add_row(++i, status, migration_form(base + offset + 7ms));
    }
  // A NULL next_attempt_at leaves this row due at every t while no cooldown is active.
  add_row(++i, "pending", std::nullopt);
  for (UtcTime now : kNows) {
    // Shifts of -3 h, -1 s, 0 and 2 s move t across the stored times, so due sets of different
    // sizes are compared.
    for (std::chrono::seconds shift : {std::chrono::seconds(-10800), -1s, 0s, 2s}) {
      const UtcTime t = now + shift;
      EXPECT_EQ(due_uids(t), due_by_julianday(t)) << format_rfc3339(t);
      EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", t), retry_by_julianday(t))
          << format_rfc3339(t);
    }
  }
  // A cooldown in the migrations' form holds every row back until it passes.
  exec("INSERT INTO anime_provider_progress_cooldowns VALUES('anilist','" + migration_form(at(100, 251)) + "','" +
       format_rfc3339(at(0)) + "')");
  // t steps across the cooldown at .251. At .250 the cooldown is still ahead. At .251 it equals t
  // and no longer counts under the '>' of the references. At .2515 and .252 it has passed.
  for (UtcTime t : {at(100, 250), at(100, 251), at(100) + 251'500us, at(100, 252)}) {
    EXPECT_EQ(due_uids(t), due_by_julianday(t)) << format_rfc3339(t);
    EXPECT_EQ(*next_anime_provider_progress_retry_after(db(), "anilist", t), retry_by_julianday(t))
        << format_rfc3339(t);
    // Whether a cooldown is active is judged by the same julianday '>' comparison the due
    // reference uses.
    const bool cooling = rows("SELECT count(*) FROM anime_provider_progress_cooldowns WHERE "
                              "julianday(next_attempt_at)>julianday('" + format_rfc3339(t) + "')")[0] == "1";
    // The inner value must be present exactly when the reference counts one active cooldown.
    EXPECT_EQ(next_anime_provider_progress_cooldown_after(db(), "anilist", t)->has_value(), cooling)
        << format_rfc3339(t);
  }
}

}  // namespace
}  // namespace yarno::database
