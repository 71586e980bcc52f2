// Playback attempts, episode completions, mark watched and undo.

#include "database/playback_history.hpp"

#include "database/episodes.hpp"
#include "watching_support.hpp"

namespace yarno::database {
namespace {

using testing::at;

class PlaybackHistory : public testing::WatchingTest {
 protected:
  // Marks local episode i watched under the provider key "anilist", with a guard callback that
  // simply returns guard_answer; the default of true lets a queued outbox row stand.
  Result<AnimeCompletionOutcome> mark(int i, int seconds, bool guard_answer = true) {
    return mark_anime_episode_watched_inner(db(), local_[i], std::string_view("anilist"), at(seconds),
                                            [guard_answer] { return guard_answer; });
  }
};

// Starting an attempt needs the anime episode to be linked to the given local episode: anime_[1]
// paired with local_[0] and the non-UUID "x" both fail with InvalidImport, as does looking up a
// fresh uid that was never stored.
TEST_F(PlaybackHistory, AttemptsOpenOnlyThroughAMediaLink) {
  auto attempt = start_anime_playback_attempt(db(), anime_[0], local_[0], at(10));
  ASSERT_TRUE(attempt.ok());
  // The record returned by start equals the one read back, so every field of the new attempt is
  // persisted; it begins with zero coverage and no end.
  EXPECT_EQ(*attempt, *anime_playback_attempt(db(), attempt->uid));
  EXPECT_EQ(attempt->covered_ms, 0);
  EXPECT_FALSE(attempt->ended_at.has_value());
  EXPECT_EQ(start_anime_playback_attempt(db(), anime_[1], local_[0], at(10)).error(), AppError::InvalidImport);
  EXPECT_EQ(start_anime_playback_attempt(db(), "x", local_[0], at(10)).error(), AppError::InvalidImport);
  EXPECT_EQ(anime_playback_attempt(db(), new_uid_v7()).error(), AppError::InvalidImport);
}

TEST_F(PlaybackHistory, FinishRules) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> duration;
    std::uint64_t covered;
    std::string reason;
    std::optional<AppError::Variant> error;
  };
  // Limits traced by the cases: the duration must lie in 1..86,400,000 ms, coverage may not exceed
  // the duration (1001 > 1000 fails), and without a duration coverage is capped at the same day.
  // The reason is matched case-sensitively ("EOF" fails), and "stopped" and "error" are accepted
  // here although they are not completion reasons.
  const std::vector<Case> cases = {
      {"duration 0", 0u, 0, "eof", AppError::InvalidImport},
      {"duration 86,400,001", 86'400'001u, 0, "eof", AppError::InvalidImport},
      {"covered above duration", 1000u, 1001, "coverage", AppError::InvalidImport},
      {"covered above a day without duration", std::nullopt, 86'400'001, "stopped", AppError::InvalidImport},
      {"unknown reason", 1000u, 0, "EOF", AppError::InvalidImport},
      {"a full day", 86'400'000u, 86'400'000, "coverage", std::nullopt},
      {"nothing known", std::nullopt, 0, "stopped", std::nullopt},
      {"error", 5u, 5, "error", std::nullopt},
  };
  for (const auto& c : cases) {
    auto attempt = start_anime_playback_attempt(db(), anime_[0], local_[0], at(10));
    ASSERT_TRUE(attempt.ok());
    auto finished = finish_anime_playback_attempt(db(), attempt->uid, at(20), c.duration, c.covered, c.reason);
    if (c.error) {
      ASSERT_FALSE(finished.ok()) << c.name;
      EXPECT_EQ(finished.error(), *c.error) << c.name;
      // A refused finish leaves the attempt open, so every check runs before anything is written.
      EXPECT_FALSE(anime_playback_attempt(db(), attempt->uid)->ended_at.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(finished.ok()) << c.name;
    // On success the finish time becomes both ended_at and last_observed_at.
    EXPECT_EQ(finished->ended_at, format_rfc3339(at(20)));
    EXPECT_EQ(finished->last_observed_at, format_rfc3339(at(20)));
    EXPECT_EQ(finished->ended_reason, c.reason);
    EXPECT_EQ(finished->covered_ms, static_cast<std::int64_t>(c.covered));
    if (c.duration) EXPECT_EQ(finished->duration_ms, static_cast<std::int64_t>(*c.duration));
    else EXPECT_FALSE(finished->duration_ms.has_value());
  }

  // An attempt that has already ended cannot be finished again, and the stored row stays exactly
  // as it was.
  auto once = watched_attempt(0, 30, 40);
  EXPECT_EQ(finish_anime_playback_attempt(db(), once.uid, at(50), 10u, 1, "stopped").error(), AppError::InvalidImport);
  EXPECT_EQ(*anime_playback_attempt(db(), once.uid), once);

  auto early = start_anime_playback_attempt(db(), anime_[0], local_[0], at(60));
  ASSERT_TRUE(early.ok());
  // A finish earlier than the start fails with Database rather than InvalidImport, unlike the
  // argument errors above.
  EXPECT_EQ(finish_anime_playback_attempt(db(), early->uid, at(59), 10u, 1, "eof").error(), AppError::Database);
}

TEST_F(PlaybackHistory, ACompletionRestsOnAMatchingEndedAttempt) {
  auto eof = watched_attempt(0, 10, 20, "eof");
  auto open = start_anime_playback_attempt(db(), anime_[0], local_[0], at(30));
  ASSERT_TRUE(open.ok());
  struct Case {
    std::string name;
    std::string anime_episode;
    std::string attempt;
    std::string reason;
    UtcTime when;
    AppError::Variant error;
  };
  // A completion needs an ended attempt of the same anime episode whose ended reason equals the
  // completion reason and whose end is not after the completion time; each case breaks exactly one
  // of these.
  const std::vector<Case> cases = {
      {"other reason", anime_[0], eof.uid, "coverage", at(20), AppError::InvalidImport},
      {"open attempt", anime_[0], open->uid, "eof", at(40), AppError::InvalidImport},
      {"before the end", anime_[0], eof.uid, "eof", at(19, 999), AppError::InvalidImport},
      {"other anime episode", anime_[1], eof.uid, "eof", at(20), AppError::InvalidImport},
      {"unknown attempt", anime_[0], new_uid_v7(), "eof", at(20), AppError::InvalidImport},
      {"reason stopped", anime_[0], eof.uid, "stopped", at(20), AppError::InvalidImport},
  };
  for (const auto& c : cases)
    EXPECT_EQ(record_anime_episode_completion(db(), c.anime_episode, c.attempt, c.reason, c.when).error(), c.error)
        << c.name;

  // The end and the completion name the same instant, written differently.
  const std::string ended_z = format_rfc3339(at(20)).substr(0, 19) + ".000Z";
  // The row is written directly so that its end is stored with a ".000Z" fraction; the completion
  // at the same instant still passes, so ends are compared as instants, not as text.
  const std::string stored = "00000000-0000-7000-8000-00000000abcd";
  // The values follow the field order of the attempt record, with a duration and coverage of 10
  // and the reason "eof".
  exec("INSERT INTO anime_playback_attempts VALUES('" + stored + "','" + anime_[0] + "','" + local_[0] + "','" +
       ended_z + "','" + ended_z + "',10,10,'" + ended_z + "','eof')");
  auto completion = record_anime_episode_completion(db(), anime_[0], stored, "eof", at(20));
  ASSERT_TRUE(completion.ok());
  EXPECT_EQ(*completion, (AnimeCompletionRecord{completion->uid, anime_[0], stored, format_rfc3339(at(20)), "eof"}));
  // A second completion for the same attempt fails with Database, so each attempt carries at most
  // one completion.
  EXPECT_EQ(record_anime_episode_completion(db(), anime_[0], stored, "eof", at(21)).error(), AppError::Database);
  EXPECT_TRUE(record_anime_episode_completion(db(), anime_[0], eof.uid, "eof", at(21)).ok());
  EXPECT_EQ(count("anime_episode_completions"), 2);
  // The plain completion call writes no progress outbox row; only the guarded paths queue one.
  EXPECT_EQ(count("anime_provider_progress_outbox"), 0);
}

// With the guard answering false, the completion is kept, but its outbox row is written already
// satisfied, with the explanation as last error, no retry time, and updated_at set to the
// completion time; queued reports false.
TEST_F(PlaybackHistory, AGuardAnsweringFalseSettlesTheNewIntent) {
  auto outcome = complete(0, 100, false);
  EXPECT_FALSE(outcome.queued);
  EXPECT_EQ(count("anime_episode_completions"), 1);
  EXPECT_EQ(rows("SELECT status, last_error, next_attempt_at, updated_at FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"satisfied|connection changed before sync intent became current|<null>|" +
                                      format_rfc3339(at(100))}));
  // A failing guarded completion leaves nothing behind.
  auto attempt = watched_attempt(1, 200, 210, "coverage");
  // The completion reason "eof" does not match this attempt's "coverage" end.
  EXPECT_EQ(record_anime_episode_completion_with_progress_guard(db(), anime_[1], attempt.uid, "eof", "anilist", at(210),
                                                                [] { return true; })
                .error(),
            AppError::InvalidImport);
  // The provider key "Ani" is refused even though the attempt and reason match; the completion
  // count staying at 1 shows neither call left a row.
  EXPECT_EQ(record_anime_episode_completion_with_progress_guard(db(), anime_[1], attempt.uid, "coverage", "Ani",
                                                                at(210), [] { return true; })
                .error(),
            AppError::InvalidImport);
  EXPECT_EQ(count("anime_episode_completions"), 1);
}

// The first mark builds a playback attempt of its own: reason "manual", duration and coverage of 1
// ms, and every time equal to the mark time. It then completes that attempt and queues an outbox
// row.
TEST_F(PlaybackHistory, MarkWatchedIsIdempotent) {
  auto first = mark(0, 100);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->queued);
  EXPECT_EQ(first->completion.completion_reason, "manual");
  EXPECT_EQ(first->completion.anime_episode_uid, anime_[0]);
  auto attempt = anime_playback_attempt(db(), first->completion.playback_attempt_uid);
  ASSERT_TRUE(attempt.ok());
  const std::string t = format_rfc3339(at(100));
  EXPECT_EQ(*attempt, (AnimePlaybackAttemptRecord{attempt->uid, anime_[0], local_[0], t, t, 1, 1, t, "manual"}));

  // Marking again returns the existing live completion without a new attempt, completion or outbox
  // row; the variant without an outbox returns the same completion.
  auto again = mark(0, 200);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->completion, first->completion);
  EXPECT_FALSE(again->queued);
  auto plain = mark_anime_episode_watched_without_progress_outbox(db(), local_[0], at(300));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, first->completion);
  EXPECT_EQ(count("anime_playback_attempts"), 1);
  EXPECT_EQ(count("anime_provider_progress_outbox"), 1);

  // A live completion from playback is answered with its own reason.
  complete(1, 300);
  // When a live completion already came from playback, marking returns that completion with its
  // "eof" reason and queues nothing new.
  auto coverage = mark(1, 400);
  ASSERT_TRUE(coverage.ok());
  EXPECT_EQ(coverage->completion.completion_reason, "eof");
  EXPECT_FALSE(coverage->queued);

  auto without = mark_anime_episode_watched_without_progress_outbox(db(), local_[2], at(500));
  ASSERT_TRUE(without.ok());
  // The count stays at 2 (the first mark plus complete(1, 300)), so marking local_[2] without the
  // outbox adds no row.
  EXPECT_EQ(count("anime_provider_progress_outbox"), 2);
}

TEST_F(PlaybackHistory, MarkWatchedNeedsALinkOfTheStudyLanguage) {
  // An import with no provider match still marks the episode watched but queues nothing, because
  // there is no provider link to sync.
  auto unmatched = import(testing::import_of(1, std::nullopt, "Unmatched"));
  auto no_provider = mark_anime_episode_watched_inner(db(), unmatched.first_episode_uid, std::string_view("anilist"),
                                                      at(10), [] { return true; });
  ASSERT_TRUE(no_provider.ok());
  EXPECT_FALSE(no_provider->queued);
  EXPECT_EQ(count("anime_provider_progress_outbox"), 0);

  auto plain = create_episode(db(), "Plain", "/plain.mkv", at(0));
  ASSERT_TRUE(plain.ok());
  // An episode with no anime link cannot be marked at all, and fails with Database.
  EXPECT_EQ(mark_anime_episode_watched_without_progress_outbox(db(), *plain, at(20)).error(), AppError::Database);
  // Changing the local episode's language to 'en' makes the mark fail with Database, so the link
  // has to match the study language.
  exec("UPDATE immersion_episodes SET language_code='en' WHERE uid='" + local_[0] + "'");
  EXPECT_EQ(mark(0, 30).error(), AppError::Database);
  // Malformed input (a non-UUID episode, or the provider key "A") fails with InvalidImport before
  // the null guard would matter.
  EXPECT_EQ(mark_anime_episode_watched_inner(db(), "x", std::nullopt, at(30), nullptr).error(), AppError::InvalidImport);
  EXPECT_EQ(mark_anime_episode_watched_inner(db(), local_[1], std::string_view("A"), at(30), nullptr).error(),
            AppError::InvalidImport);
}

// The second completion queues no row while the first is live, so the single outbox row belongs to
// the older completion; it is set to failed so that the undo has an open row to settle.
TEST_F(PlaybackHistory, UndoWalksBackThroughLiveCompletions) {
  auto older = complete(0, 100);
  auto newer = complete(0, 200);
  exec("UPDATE anime_provider_progress_outbox SET status='failed'");
  auto first = undo_last_anime_episode_completion(db(), local_[0], at(300));
  ASSERT_TRUE(first.ok());
  // Undo takes the newest live completion first, and the episode summary then shows the older one
  // as latest.
  EXPECT_EQ(*first, newer.completion);
  auto list = episode_summaries(db());
  ASSERT_TRUE(list.ok());
  for (const auto& row : *list)
    if (row.episode.uid == local_[0]) EXPECT_EQ(row.anime_link->latest_completion->uid, older.completion.uid);

  auto second = undo_last_anime_episode_completion(db(), local_[0], at(400));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, older.completion);
  // Undoing the completion that owns the open outbox row settles that row as satisfied, with its
  // own message and the undo time.
  EXPECT_EQ(rows("SELECT status, last_error, next_attempt_at, updated_at FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"satisfied|local completion undone before sync|<null>|" +
                                      format_rfc3339(at(400))}));
  // Each undo is logged with the reason "manual_undo" and its own undo time.
  EXPECT_EQ(rows("SELECT completion_uid, anime_episode_uid, undone_at, reason FROM anime_episode_completion_undos"
                 " ORDER BY undone_at"),
            (std::vector<std::string>{newer.completion.uid + "|" + anime_[0] + "|" + format_rfc3339(at(300)) +
                                          "|manual_undo",
                                      older.completion.uid + "|" + anime_[0] + "|" + format_rfc3339(at(400)) +
                                          "|manual_undo"}));
  // With no live completion left, undo fails with InvalidImport, and the link no longer reports a
  // last completion.
  auto third = undo_last_anime_episode_completion(db(), local_[0], at(500));
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().text(), "invalid import");
  auto link = anime_episode_link_for_immersion_episode(db(), local_[0]);
  ASSERT_TRUE(link.ok() && link->has_value());
  EXPECT_FALSE((*link)->last_completion.has_value());
}

TEST_F(PlaybackHistory, UndoLeavesProgressAlreadySent) {
  complete(0, 100);
  exec("UPDATE anime_provider_progress_outbox SET status='submitted'");
  ASSERT_TRUE(undo_last_anime_episode_completion(db(), local_[0], at(200)).ok());
  // A row already submitted is left untouched by the undo.
  EXPECT_EQ(rows("SELECT status, last_error FROM anime_provider_progress_outbox"),
            (std::vector<std::string>{"submitted|<null>"}));
  EXPECT_EQ(undo_last_anime_episode_completion(db(), "x", at(300)).error(), AppError::InvalidImport);
}

// Only the three exact spellings pass; case, leading space and the empty string all fail.
TEST(CompletionReason, AcceptsExactlyThreeReasons) {
  for (std::string_view ok : {"eof", "coverage", "manual"}) EXPECT_EQ(*validated_completion_reason(ok), ok);
  for (std::string_view bad : {"stopped", "error", "EOF", " eof", ""})
    EXPECT_EQ(validated_completion_reason(bad).error(), AppError::InvalidImport) << bad;
}

}  // namespace
}  // namespace yarno::database
