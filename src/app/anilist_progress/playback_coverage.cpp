/*
 * Builds what one playback session covered and how it ends. observe turns each pair of consecutive
 * playing samples into a range when the move looks like plain playback. add_range keeps the ranges
 * sorted and merged. end turns the covered total, the last sample and the duration into the values
 * the attempt is closed with. Sums and products saturate at the uint64 maximum instead of
 * wrapping.
 */
#include "app/anilist_progress/playback_coverage.hpp"

#include <algorithm>
#include <limits>

namespace yarno::app::anilist_progress {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The lowest coverage that can satisfy the eof rule, unless the video itself is shorter.
constexpr std::uint64_t kEofFloorMs = 60'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
// A factor of 0 gives 0, which avoids the division.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

// How far the position may move between two samples `elapsed` apart: twice the wall time
// (the player's fastest speed with room for a late poll) plus a second.
std::uint64_t allowed_advance(std::uint64_t elapsed) {
  // Elapsed times beyond the int64 maximum allow any advance. For example, 5,000 ms elapsed allows
  // 11,000 ms of movement.
  if (elapsed > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kMax;
  return saturating_add(saturating_mul(elapsed, 2), 1000);
}

}  // namespace

void AnimePlaybackCoverage::add_range(std::uint64_t start_ms, std::uint64_t end_ms) {
  if (start_ms >= end_ms || ranges_.size() > kMaxCoverageRanges) return;
  ranges_.push_back({start_ms, end_ms});
  std::sort(ranges_.begin(), ranges_.end(),
            [](const CoveredRange& a, const CoveredRange& b) { return a.start_ms < b.start_ms; });
  std::vector<CoveredRange> merged;
  merged.reserve(ranges_.size());
  for (const CoveredRange& range : ranges_) {
    // Ranges that touch are merged as well as overlapping ones, so [0,5000) and [5000,9000) become
    // [0,9000).
    if (!merged.empty() && range.start_ms <= merged.back().end_ms) {
      merged.back().end_ms = std::max(merged.back().end_ms, range.end_ms);
    } else {
      merged.push_back(range);
    }
  }
  ranges_ = std::move(merged);
}

std::uint64_t AnimePlaybackCoverage::covered_ms() const {
  std::uint64_t sum = 0;
  // Every stored range has end > start, so the subtraction cannot wrap.
  for (const CoveredRange& range : ranges_) sum = saturating_add(sum, range.end_ms - range.start_ms);
  return sum;
}

void PlaybackObservation::observe(const integrations::mpv::VideoPlaybackStatus& sample, std::uint64_t elapsed_ms) {
  // A sample without a duration keeps the last known duration.
  if (sample.duration_ms) duration_ms_ = sample.duration_ms;
  last_ = sample;
  // A seeking or paused sample breaks the chain. The next playing sample only starts a new pair,
  // so the jump is never counted.
  if (sample.seeking || !sample.playing) {
    previous_.reset();
    return;
  }
  if (previous_) {
    const auto& before = previous_->sample;
    // Both positions must be known, the seek generation unchanged, the position and the time both
    // moving forward, and the move within allowed_advance. For example, 10,000 to 14,000 ms over
    // 3,000 ms elapsed passes, because the limit is 7,000.
    if (before.position_ms && sample.position_ms && before.seek_generation == sample.seek_generation &&
        *sample.position_ms > *before.position_ms && elapsed_ms > previous_->elapsed_ms &&
        *sample.position_ms - *before.position_ms <= allowed_advance(elapsed_ms - previous_->elapsed_ms)) {
      coverage_.add_range(*before.position_ms, *sample.position_ms);
    }
  }
  previous_ = Timed{sample, elapsed_ms};
}

PlaybackEnd PlaybackObservation::end() const {
  const std::uint64_t covered = coverage_.covered_ms();
  // A duration of 0 or beyond a day cannot be stored: such an attempt is closed as stopped,
  // without its duration, rather than left open.
  if (!duration_ms_ || *duration_ms_ == 0 || *duration_ms_ > kMaxPlaybackDurationMs)
    return {std::nullopt, std::min(covered, kMaxPlaybackDurationMs), "stopped"};
  const std::uint64_t duration = *duration_ms_;
  PlaybackEnd end{duration, std::min(covered, duration), "stopped"};
  if (!last_ || !last_->position_ms) return end;
  const std::uint64_t position = *last_->position_ms;
  // Half the duration, but at least 60 s and never more than the duration. A 1,440,000 ms video
  // needs 720,000 ms, a 90,000 ms video needs 60,000 ms, and a 30,000 ms video needs 30,000 ms.
  const std::uint64_t eof_threshold = std::min(duration, std::max(duration / 2, kEofFloorMs));
  // Five percent of the duration, kept within 5 to 60 s. For 1,440,000 ms this gives 72,000, which
  // is cut to 60,000.
  const std::uint64_t allowed_distance = std::min<std::uint64_t>(std::max<std::uint64_t>(duration / 20, 5'000), 60'000);
  if (last_->ended && covered >= eof_threshold) {
    end.reason = "eof";
  } else if (saturating_mul(end.covered_ms, 100) >= saturating_mul(duration, 90) &&
             (position >= duration || duration - position <= allowed_distance)) {
    end.reason = "coverage";
  }
  return end;
}

}  // namespace yarno::app::anilist_progress
