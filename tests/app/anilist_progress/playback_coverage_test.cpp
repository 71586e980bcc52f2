// The playback watcher's pure part: which stretches of a session count as watched (merged
// ranges, the cap of 512, saturation) and how the attempt ends ("eof", "coverage", "stopped"),
// over scripted player samples taken every 500 ms.

#include <gtest/gtest.h>

#include <limits>

#include "app/anilist_progress/playback_coverage.hpp"

namespace yarno::app::anilist_progress {
namespace {

using integrations::mpv::VideoPlaybackStatus;
using Ranges = std::vector<CoveredRange>;

// The largest unsigned value, used as a position, duration and wall time to drive the saturating
// arithmetic.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMinute = 60'000;
// 24 × 60,000 = 1,440,000 ms.
constexpr std::uint64_t kEpisode = 24 * kMinute;

// --- the coverage list

TEST(AnimePlaybackCoverageTest, RangesAreSortedAndMergedWhenTheyOverlapOrTouch) {
  struct Case {
    const char* name;
    std::vector<CoveredRange> added;
    Ranges expected;
  };
  const Case cases[] = {
      {"touching ranges become one", {{0, 500}, {500, 1000}}, {{0, 1000}}},
      {"overlap added out of order", {{4000, 6000}, {1000, 2000}, {1500, 4500}}, {{1000, 6000}}},
      {"disjoint ranges stay apart, sorted", {{3000, 4000}, {0, 1000}}, {{0, 1000}, {3000, 4000}}},
      {"a contained range changes nothing", {{0, 10'000}, {2000, 3000}}, {{0, 10'000}}},
      {"a bridge joins its neighbours", {{0, 1000}, {2000, 3000}, {900, 2100}}, {{0, 3000}}},
      {"empty and reversed ranges are ignored", {{500, 500}, {900, 100}}, {}},
  };
  // Each case gets a fresh coverage, so no case's ranges carry into the next.
  for (const Case& c : cases) {
    AnimePlaybackCoverage coverage;
    for (const auto& range : c.added) coverage.add_range(range.start_ms, range.end_ms);
    EXPECT_EQ(coverage.ranges(), c.expected) << c.name;
  }
}

TEST(AnimePlaybackCoverageTest, AboveFiveHundredTwelveRangesNewOnesAreIgnoredEvenWhenTheyWouldMerge) {
  AnimePlaybackCoverage coverage;
  // The 600 ranges are 100 ms long and start 1000 ms apart, so none touch and each one would
  // otherwise stay separate.
  for (std::uint64_t i = 0; i < 600; ++i) coverage.add_range(i * 1000, i * 1000 + 100);
  // The check comes before the append: 512 held accept one more, then nothing.
  ASSERT_EQ(coverage.ranges().size(), 513u);
  EXPECT_EQ(coverage.ranges().back(), (CoveredRange{512'000, 512'100}));
  // This range would merge the first two ranges, but it comes after the cap, so it is dropped.
  coverage.add_range(0, 2000);
  EXPECT_EQ(coverage.ranges().size(), 513u);
  // covered_ms sums the held ranges: 513 × 100 = 51,300 ms.
  EXPECT_EQ(coverage.covered_ms(), 513u * 100);
}

// --- samples and the end of the attempt

struct Timed {
  std::uint64_t elapsed;
  VideoPlaybackStatus sample;
};

VideoPlaybackStatus sample(std::optional<std::uint64_t> position, std::optional<std::uint64_t> duration,
                           bool playing = true) {
  VideoPlaybackStatus s;
  s.position_ms = position;
  s.duration_ms = duration;
  s.player_running = true;
  s.playing = playing;
  return s;
}

// Polls every 500 ms while playing at `speed` from `from` to `to`, starting at wall time `*clock`.
void play(std::vector<Timed>& out, std::uint64_t& clock, std::uint64_t from, std::uint64_t to,
          std::uint64_t duration, double speed = 1.0, std::uint64_t generation = 0) {
  // Each 500 ms of wall time advances the position by 500 × speed, so speed 2.0 steps by 1000 ms.
  // The position is clamped to `to`, and the loop breaks only after pushing that sample, so the
  // sample at `to` is always recorded.
  for (std::uint64_t position = from;; position += static_cast<std::uint64_t>(500 * speed)) {
    auto s = sample(std::min(position, to), duration);
    s.seek_generation = generation;
    out.push_back({clock, s});
    clock += 500;
    if (position >= to) break;
  }
}
// The player paused on the last frame: end of file reached, position just past the end.
void reach_end(std::vector<Timed>& out, std::uint64_t& clock, std::uint64_t duration, std::uint64_t generation = 0) {
  // Position 10 ms past the duration, not playing and ended: the last-frame state the player
  // reports.
  auto s = sample(duration + 10, duration, false);
  s.ended = true;
  s.seek_generation = generation;
  out.push_back({clock, s});
  clock += 500;
}

struct Script {
  std::vector<Timed> samples;
  std::uint64_t clock = 0;
};

PlaybackObservation observed(const std::vector<Timed>& samples) {
  PlaybackObservation observation;
  for (const auto& [elapsed, s] : samples) observation.observe(s, elapsed);
  return observation;
}

TEST(PlaybackObservationTest, TheEndReasonFollowsWhatWasWatched) {
  struct Case {
    std::string name;
    Script script;
    PlaybackEnd expected;
    std::size_t ranges;
  };
  std::vector<Case> cases;
  // build appends to the case's own samples and clock, so every script starts at wall time 0.
  auto add = [&](std::string name, auto build, PlaybackEnd expected, std::size_t ranges) {
    Case c{std::move(name), {}, expected, ranges};
    build(c.script.samples, c.script.clock);
    cases.push_back(std::move(c));
  };
  add("24 minutes straight to the end: one range, eof",
      [](auto& s, auto& t) { play(s, t, 0, kEpisode, kEpisode); reach_end(s, t, kEpisode); },
      {kEpisode, kEpisode, "eof"}, 1);
  // The jump from 60,000 to 1,200,000 is not counted. 0–1 min plus 20–24 min gives 5 of 24
  // minutes, which is too little even with the end reached.
  add("seek from minute 1 to 20, then to the end: 5 minutes are below half",
      [](auto& s, auto& t) {
        play(s, t, 0, kMinute, kEpisode);
        play(s, t, 20 * kMinute, kEpisode, kEpisode, 1.0, 1);
        reach_end(s, t, kEpisode, 1);
      },
      {kEpisode, 5 * kMinute, "stopped"}, 2);
  // 90,000 − 29,500 = 60,500 ms covered.
  add("90 s clip, the last 60.5 s watched: eof needs only 60 s",
      [](auto& s, auto& t) { play(s, t, 29'500, 90'000, 90'000); reach_end(s, t, 90'000); },
      {90'000, 60'500, "eof"}, 1);
  // 59,000 of 90,000 is about 65.6 %.
  add("90 s clip, the last 59 s watched: neither eof nor 90 %",
      [](auto& s, auto& t) { play(s, t, 31'000, 90'000, 90'000); reach_end(s, t, 90'000); },
      {90'000, 59'000, "stopped"}, 1);
  add("30 s clip watched whole: eof needs all 30 s",
      [](auto& s, auto& t) { play(s, t, 0, 30'000, 30'000); reach_end(s, t, 30'000); },
      {30'000, 30'000, "eof"}, 1);
  // 29,500 of 30,000 is about 98.3 %, at least 90 %, but short of the 30 s eof needs.
  add("30 s clip from 0.5 s: below the eof threshold, coverage",
      [](auto& s, auto& t) { play(s, t, 500, 30'000, 30'000); reach_end(s, t, 30'000); },
      {30'000, 29'500, "coverage"}, 1);
  // 1,390,000 of 1,440,000 ms, with no end sample: the attempt closes on coverage.
  add("closed at 23:10 of 24:00: 96.5 % and 50 s from the end",
      [](auto& s, auto& t) { play(s, t, 0, 23 * kMinute + 10'000, kEpisode); },
      {kEpisode, 23 * kMinute + 10'000, "coverage"}, 1);
  // 1,350,000 ms is 93.75 %, yet it ends stopped.
  add("closed at 22:30: 90 s from the end is too far",
      [](auto& s, auto& t) { play(s, t, 0, 22 * kMinute + 30'000, kEpisode); },
      {kEpisode, 22 * kMinute + 30'000, "stopped"}, 1);
  add("double speed counts, a 2.5x leap does not",
      [](auto& s, auto& t) {
        // 0 to 10,000 at 1000 ms per 500 ms of wall time is counted. The next play then leaps
        // 2,500 ms in 500 ms and is not, so 10,000 + 2,500 = 12,500.
        play(s, t, 0, 10'000, 30'000, 2.0);
        play(s, t, 12'500, 15'000, 30'000);
      },
      {30'000, 12'500, "stopped"}, 2);
  add("a pause between two playing samples breaks the stretch",
      [](auto& s, auto& t) {
        play(s, t, 0, 5000, 30'000);
        // The paused sample at 5400 adds nothing, and neither does 5400→5500: 5000 + (8000 − 5500)
        // = 7500.
        s.push_back({t, sample(5400, 30'000, false)});
        t += 500;
        play(s, t, 5500, 8000, 30'000);
      },
      {30'000, 7500, "stopped"}, 2);
  add("a seeking sample breaks the stretch",
      [](auto& s, auto& t) {
        play(s, t, 0, 5000, 30'000);
        // 0–5000 plus 6000–8000 gives 7000; the steps into and out of the seeking sample are
        // dropped.
        auto seeking = sample(5500, 30'000);
        seeking.seeking = true;
        s.push_back({t, seeking});
        t += 500;
        play(s, t, 6000, 8000, 30'000);
      },
      {30'000, 7000, "stopped"}, 2);
  add("no sample at all", [](auto&, auto&) {}, {std::nullopt, 0, "stopped"}, 0);
  add("no duration ever reported",
      [](auto& s, auto& t) {
        for (std::uint64_t p = 0; p <= 5000; p += 500, t += 500) s.push_back({t, sample(p, std::nullopt)});
      },
      {std::nullopt, 5000, "stopped"}, 1);
  add("no position in the last sample",
      [](auto& s, auto& t) {
        play(s, t, 0, 30'000, 30'000);
        // Ended, but without a position the end cannot count as eof, even with all 30 s covered.
        auto ended = sample(std::nullopt, 30'000, false);
        ended.ended = true;
        s.push_back({t, ended});
      },
      {30'000, 30'000, "stopped"}, 1);
  add("a duration of 0 closes as stopped without it",
      [](auto& s, auto& t) {
        // A duration of 0 is reported as absent, while the 3000 ms still count.
        play(s, t, 0, 3000, 0);
        reach_end(s, t, 0);
      },
      {std::nullopt, 3000, "stopped"}, 1);
  // 86,400,001 ms is one millisecond over a day.
  add("a duration over a day closes as stopped without it",
      [](auto& s, auto& t) { play(s, t, 0, 3000, 86'400'001); reach_end(s, t, 86'400'001); },
      {std::nullopt, 3000, "stopped"}, 1);
  add("samples at one wall time add nothing",
      [](auto& s, auto&) {
        // Zero elapsed wall time allows no advance, yet the duration of 30,000 is still kept.
        s.push_back({1000, sample(1000, 30'000)});
        s.push_back({1000, sample(1400, 30'000)});
      },
      {30'000, 0, "stopped"}, 0);

  for (const Case& c : cases) {
    auto observation = observed(c.script.samples);
    EXPECT_EQ(observation.end(), c.expected)
        << c.name << ": got " << observation.end().reason << " covered " << observation.end().covered_ms;
    EXPECT_EQ(observation.coverage().ranges().size(), c.ranges) << c.name;
  }
}

TEST(PlaybackObservationTest, HugeWallTimeGapsAndPositionsSaturateInsteadOfWrapping) {
  PlaybackObservation observation;
  observation.observe(sample(0, kMax), 0);
  // An elapsed difference beyond the signed range allows any advance.
  observation.observe(sample(kMax - 1, kMax), kMax);
  EXPECT_EQ(observation.coverage().ranges(), (Ranges{{0, kMax - 1}}));
  // Twice the largest signed difference plus a second saturates rather than wrapping to a small
  // allowance.
  PlaybackObservation doubled;
  doubled.observe(sample(0, kMax), 0);
  doubled.observe(sample(kMax - 5, kMax), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(doubled.coverage().ranges(), (Ranges{{0, kMax - 5}}));
  // The end of an impossible duration is still storable.
  const PlaybackEnd end = observation.end();
  EXPECT_EQ(end.duration_ms, std::nullopt);
  // The covered time is capped at kMaxPlaybackDurationMs instead of reporting kMax − 1.
  EXPECT_EQ(end.covered_ms, kMaxPlaybackDurationMs);
  EXPECT_EQ(end.reason, "stopped");
}

TEST(PlaybackObservationTest, TheLatestReportedDurationCounts) {
  PlaybackObservation observation;
  observation.observe(sample(0, 10'000), 0);
  // A sample with no duration does not clear the one already seen.
  observation.observe(sample(500, std::nullopt), 500);
  // The last reported duration, 1000, wins over 10,000, and the 1000 ms covered stays within it.
  observation.observe(sample(1000, 1'000), 1000);
  EXPECT_EQ(observation.end().duration_ms, 1000u);
  EXPECT_EQ(observation.end().covered_ms, 1000u);
}

}  // namespace
}  // namespace yarno::app::anilist_progress
