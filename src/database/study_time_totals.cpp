/*
 * Turns loaded segments into per-period figures. period_start derives the window start from now,
 * overlap_seconds clips each segment to that start and now, and total_seconds and
 * anime_study_time_for_window add up the clipped whole seconds, saturating at the largest 64-bit
 * value. The episode ranking groups segments by five identifying fields, sorts the groups and
 * keeps the first five.
 */
#include "database/study_time_totals.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace yarno::database {

namespace {

using namespace std::chrono;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kEpisodesShown = 5;

// The whole seconds of [started, last] that fall inside [start, now]; negative when none.
std::int64_t overlap_seconds(UtcTime started, UtcTime last, UtcTime start, UtcTime now) {
  // Example: a segment from 10:00 to 10:30 in a window from 10:20 to now at 10:25 yields 300
  // seconds. A segment wholly outside the window gives zero or a negative number.
  const UtcTime end = std::min(last, now);
  const UtcTime begin = std::max(started, start);
  // Both lie in the 1677–2262 range of the time type, so the difference cannot overflow.
  return duration_cast<seconds>(end - begin).count();
}

// Checking a against the headroom left by b detects an overflow without performing the wrapping
// addition.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

}  // namespace

std::string_view statistics_period_text(StatisticsPeriod period) {
  switch (period) {
    case StatisticsPeriod::Today: return "today";
    case StatisticsPeriod::Last7Days: return "last7Days";
    case StatisticsPeriod::Last30Days: return "last30Days";
    case StatisticsPeriod::AllTime: return "allTime";
  }
  // Reached only for a value outside the four enumerators.
  return "allTime";
}

UtcTime period_start(StatisticsPeriod period, UtcTime now) {
  const UtcTime today = floor<days>(now);
  switch (period) {
    case StatisticsPeriod::Today: return today;
    // 518400 seconds is six days, so the window covers today plus the six days before it.
    case StatisticsPeriod::Last7Days: return today - seconds{518'400};
    // 2505600 seconds is twenty-nine days.
    case StatisticsPeriod::Last30Days: return today - seconds{2'505'600};
    // Every segment starts after this instant, so the period covers all time.
    case StatisticsPeriod::AllTime: return UtcTime::min();
  }
  return UtcTime::min();
}

std::uint64_t total_seconds(std::span<const StudyTimeSegment> segments, StudyTimeActivity activity, UtcTime start,
                            UtcTime now) {
  std::uint64_t total = 0;
  for (const StudyTimeSegment& segment : segments) {
    if (segment.activity != activity) continue;
    const std::int64_t overlap = overlap_seconds(segment.started_at, segment.last_active_at, start, now);
    // Non-positive overlaps are skipped, so a zero-length segment or one outside the window adds
    // nothing.
    if (overlap > 0) total = saturating_add(total, static_cast<std::uint64_t>(overlap));
  }
  return total;
}

std::vector<StatisticsAnimeTimePresentation> anime_study_time_for_window(std::span<const AnimeStudyTimeSegment> segments,
                                                                         UtcTime start, UtcTime now) {
  using Key = std::tuple<const std::string&, const std::string&, std::uint32_t, const std::string&, const std::string&>;
  // Position of each episode in `entries`, keyed by references into the segments, which
  // outlive this call.
  std::map<Key, std::size_t> index;
  std::vector<StatisticsAnimeTimePresentation> entries;
  for (const AnimeStudyTimeSegment& segment : segments) {
    const std::int64_t overlap = overlap_seconds(segment.started_at, segment.last_active_at, start, now);
    if (overlap <= 0) continue;
    Key key{segment.series_title, segment.episode_title, segment.season_number, segment.episode_number,
            segment.episode_kind};
    // The first segment of an episode fixes its position. Later ones only add their seconds.
    auto [found, added] = index.try_emplace(key, entries.size());
    if (added) {
      entries.push_back({segment.series_title, segment.episode_title, segment.season_number, segment.episode_number,
                         segment.episode_kind, 0});
    }
    auto& entry = entries[found->second];
    entry.seconds = saturating_add(entry.seconds, static_cast<std::uint64_t>(overlap));
  }
  // Entries equal in seconds, series, season and number differ only in title or kind. The stable
  // sort keeps them in the order they were first seen.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    // std::string compares by unsigned bytes (char_traits<char> compares as unsigned char).
    return std::tie(a.series_title, a.season_number, a.episode_number) <
           std::tie(b.series_title, b.season_number, b.episode_number);
  });
  // Only the first five are returned after sorting.
  if (entries.size() > kEpisodesShown) entries.resize(kEpisodesShown);
  return entries;
}

}  // namespace yarno::database
