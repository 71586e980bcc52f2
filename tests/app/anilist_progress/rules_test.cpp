// The pure rules of AniList progress sync: back-off and cooldown delays, the progress a row
// stands for, the target list status, the stored form of a list entry, and failure summaries.

#include <gtest/gtest.h>

#include "app/anilist_progress/rules.hpp"

namespace yarno::app::anilist_progress {
namespace {

using integrations::anilist::AniListRateLimit;
using integrations::anilist::AniListRequestError;
using integrations::anilist::AniListRequestErrorKind;
using schema::MediaListStatus;

// Checks the pure sync rules by calling them directly on hand-built rows and list states, with no
// database or network. `row` builds an outbox record that sets only the episode number and kind,
// which is all the progress and status rules read in these tests. Each test walks a table of
// inputs through one rule: retry delays with and without a rate limit, the progress a number
// stands for, the target list status, the exact stored JSON of a list entry, and the failure
// summaries and snapshot comparison.
database::AnimeProgressOutboxRecord row(std::string number, std::string kind = "regular") {
  database::AnimeProgressOutboxRecord out;
  out.episode_number = std::move(number);
  out.episode_kind = std::move(kind);
  return out;
}

TEST(AniListProgressRules, BackOffAndCooldownDelays) {
  // The delay doubles from 60 seconds: attempt 1 gives 120, and attempt 7 gives 60·2^7 = 7680.
  // From attempt 8 on it stays at 15360 (60·2^8), so attempt 30 shows the cap.
  const std::pair<std::uint32_t, std::int64_t> attempts[] = {{0, 60}, {1, 120}, {2, 240}, {7, 7680}, {8, 15360}, {30, 15360}};
  for (auto [count, seconds] : attempts) EXPECT_EQ(retry_delay_seconds(count, {}), seconds) << count;
  // A given retry-after decides the delay and is clamped: 0 becomes 1 and 999999 becomes 21600
  // (six hours). The largest uint64 falls back to 60, the same as having no value at all.
  const std::pair<std::uint64_t, std::int64_t> after[] = {{90, 90}, {0, 1}, {999999, 21600}, {~std::uint64_t{0}, 60}};
  for (auto [given, seconds] : after) {
    // Only the third member varies here; the others are left empty or zero.
    AniListRateLimit limit{std::nullopt, 0, given};
    EXPECT_EQ(retry_delay_seconds(0, limit), seconds) << given;
    EXPECT_EQ(rate_limit_cooldown_seconds(limit), seconds) << given;
  }
  // At attempt 7 the back-off alone would be 7680, yet a retry-after of 90 still wins.
  EXPECT_EQ(retry_delay_seconds(7, AniListRateLimit{std::nullopt, 0, 90}), 90);
  // An empty rate limit gives the default cooldown of 60 seconds.
  EXPECT_EQ(rate_limit_cooldown_seconds({}), 60);
}

TEST(AniListProgressRules, OnlyPlainCountsAreProgress) {
  // Every one of these is refused: a leading zero, a sign, a fraction, zero, a number above
  // 100000, an empty string, an exponent and a full-width digit.
  for (const char* number : {"07", "+7", "7.5", "0", "100001", "", "1e3", "７"}) {
    auto progress = aggregate_episode_progress(row(number));
    ASSERT_FALSE(progress.ok()) << number;
    EXPECT_EQ(progress.error(), progress_error::kNotAggregate) << number;
  }
  // 100000 is the largest count accepted.
  EXPECT_EQ(aggregate_episode_progress(row("100000")).value(), 100000u);
  // A movie row's plain "1" counts as progress, but a special is refused with its own error even
  // though its number is plain.
  EXPECT_EQ(aggregate_episode_progress(row("1", "movie")).value(), 1u);
  EXPECT_EQ(aggregate_episode_progress(row("1", "special")).error(), progress_error::kSpecial);
}

TEST(AniListProgressRules, TargetStatus) {
  auto details = [](anime::MediaFormat format, std::optional<std::uint32_t> episodes) {
    anime::MediaDetails out{anime::MediaTitle::create("Kimi no Na wa.", "Your Name.", "君の名は。").value()};
    out.format = format;
    out.episode_count = episodes;
    return out;
  };
  struct Case {
    const char* name;
    std::string kind;
    anime::MediaFormat format;
    std::optional<std::uint32_t> episodes;
    std::uint32_t progress;
    std::optional<MediaListStatus> expected;  // none: the movie decision
  };
  // A series is Completed only when its progress equals a known episode count. A movie row is
  // Completed only on a MOVIE entry with one or an unknown number of episodes; a TV entry or a
  // two-episode movie gives kMovie.
  const Case cases[] = {
      {"series midway", "regular", anime::MediaFormat::tv, 12, 7, MediaListStatus::Current},
      {"series finale", "regular", anime::MediaFormat::tv, 12, 12, MediaListStatus::Completed},
      {"length unknown", "regular", anime::MediaFormat::tv, std::nullopt, 12, MediaListStatus::Current},
      {"movie", "movie", anime::MediaFormat::movie, 1, 1, MediaListStatus::Completed},
      {"movie without count", "movie", anime::MediaFormat::movie, std::nullopt, 1, MediaListStatus::Completed},
      {"movie linked to a TV entry", "movie", anime::MediaFormat::tv, 1, 1, std::nullopt},
      {"two-part movie", "movie", anime::MediaFormat::movie, 2, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // The row's number is the progress itself, so the row and the explicit progress argument agree
    // in every case.
    auto target = target_anilist_progress_status(row(std::to_string(c.progress), c.kind), details(c.format, c.episodes),
                                                 c.progress);
    if (c.expected) {
      ASSERT_TRUE(target.ok()) << c.name;
      EXPECT_EQ(*target, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(target.ok()) << c.name;
      EXPECT_EQ(target.error(), progress_error::kMovie) << c.name;
    }
  }
}

TEST(AniListProgressRules, TheStoredEntryIsCompactSortedWithTheScoreWidened) {
  schema::MediaListState state;
  state.status = MediaListStatus::Current;
  state.progress = 7;
  state.repeat = 0;
  // 72.3f cannot be held exactly, so widening it to double writes 72.30000305175781, while 85.0f
  // below widens exactly to 85.0.
  state.score = 72.3f;
  state.started_on = schema::FuzzyDate{2023, 10, std::nullopt};
  // Keys come out sorted and a missing date is null. Inside a date, a missing day stays as a null
  // member rather than being dropped.
  EXPECT_EQ(remote_list_state_json(state).value(),
            R"({"completedOn":null,"progress":7,"repeat":0,"score":72.30000305175781,)"
            R"("startedOn":{"day":null,"month":10,"year":2023},"status":"current"})");
  state.status = MediaListStatus::Completed;
  state.score = 85.0f;
  state.completed_on = schema::FuzzyDate{2024, 3, 22};
  state.started_on.reset();
  EXPECT_EQ(remote_list_state_json(state).value(),
            R"({"completedOn":{"day":22,"month":3,"year":2024},"progress":7,"repeat":0,"score":85.0,)"
            R"("startedOn":null,"status":"completed"})");
  state.score.reset();
  // A missing score is written as an explicit null, not left out.
  EXPECT_NE(remote_list_state_json(state)->find(R"("score":null)"), std::string::npos);
}

TEST(AniListProgressRules, FailureSummariesAndSnapshotMatch) {
  // Both authorization kinds share one summary.
  const std::pair<AniListRequestErrorKind, const char*> kinds[] = {
      {AniListRequestErrorKind::InvalidToken, "AniList authorization failed"},
      {AniListRequestErrorKind::Unauthorized, "AniList authorization failed"},
      {AniListRequestErrorKind::RateLimited, "AniList rate limited progress sync"},
      {AniListRequestErrorKind::Unavailable, "AniList progress sync unavailable"},
      {AniListRequestErrorKind::InvalidData, "AniList returned unusable progress data"},
  };
  for (auto [kind, text] : kinds) EXPECT_EQ(provider_error_summary(AniListRequestError{kind, {}}), text);

  auto a = row("7");
  a.uid = "row-a";
  a.attempt_count = 1;
  auto b = a;
  b.uid = "another uid";  // the uid is not compared
  // Only the uid differs, so the snapshots match; a changed attempt count or last error then
  // breaks the match.
  EXPECT_TRUE(anime_progress_snapshot_matches(b, a));
  b.attempt_count = 2;
  EXPECT_FALSE(anime_progress_snapshot_matches(b, a));
  b = a;
  b.last_error = "AniList progress sync unavailable";
  EXPECT_FALSE(anime_progress_snapshot_matches(b, a));
}

}  // namespace
}  // namespace yarno::app::anilist_progress
