#pragma once
// What one player session really covered of a linked episode, and how its playback attempt
// ends. Samples of the player go in with the time since the watcher started; the stretches
// played without a jump (no seek, pause or leap of the position) come out as merged ranges, and
// at the end the duration, covered time and end reason the attempt is closed with. Pure: no
// clock, no player, no store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "integrations/mpv/playback_state.hpp"

namespace yarno::app::anilist_progress {

// Above this many ranges new ranges are ignored (so at most 513 exist).
inline constexpr std::size_t kMaxCoverageRanges = 512;
// The longest playback the store keeps, in milliseconds (24 hours).
inline constexpr std::uint64_t kMaxPlaybackDurationMs = 86'400'000;

struct CoveredRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  friend bool operator==(const CoveredRange&, const CoveredRange&) = default;
};

// Played ranges of the video, sorted by start, no two overlapping or touching.
class AnimePlaybackCoverage {
 public:
  // Adds [start, end) and merges; ignored when start >= end or more than 512 ranges are held.
  void add_range(std::uint64_t start_ms, std::uint64_t end_ms);
  const std::vector<CoveredRange>& ranges() const { return ranges_; }
  // The summed length of the ranges, saturating.
  std::uint64_t covered_ms() const;

 private:
  std::vector<CoveredRange> ranges_;
};

// How the attempt is closed.
struct PlaybackEnd {
  std::optional<std::uint64_t> duration_ms;  // none when unknown or outside 1..86,400,000 ms
  std::uint64_t covered_ms = 0;              // at most the duration, and at most 86,400,000 ms
  std::string_view reason;                   // "eof", "coverage" or "stopped"
  // "eof" and "coverage" count as the episode watched.
  bool finished() const { return reason == "eof" || reason == "coverage"; }
  friend bool operator==(const PlaybackEnd&, const PlaybackEnd&) = default;
};

// The state one watcher keeps across its polls of one session.
class PlaybackObservation {
 public:
  // Folds in one sample taken `elapsed_ms` after the watcher started.
  void observe(const integrations::mpv::VideoPlaybackStatus& sample, std::uint64_t elapsed_ms);
  // The end as of the samples so far.
  PlaybackEnd end() const;
  const AnimePlaybackCoverage& coverage() const { return coverage_; }

 private:
  struct Timed {
    integrations::mpv::VideoPlaybackStatus sample;
    std::uint64_t elapsed_ms = 0;
  };
  std::optional<Timed> previous_;  // the last playing, not seeking sample
  std::optional<integrations::mpv::VideoPlaybackStatus> last_;
  std::optional<std::uint64_t> duration_ms_;
  AnimePlaybackCoverage coverage_;
};

}  // namespace yarno::app::anilist_progress
