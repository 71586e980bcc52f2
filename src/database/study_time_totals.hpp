#pragma once
// Study time per period, computed from loaded segments: the seconds of one activity inside a
// period and the episodes watched most in it. Pure: no database, no clock; the statistics
// store loads the segments and passes `now`.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "database/study_time.hpp"

namespace yarno::database {

// One stored segment of study time, its times as instants.
struct StudyTimeSegment {
  StudyTimeActivity activity = StudyTimeActivity::Immersion;
  UtcTime started_at;
  UtcTime last_active_at;
};

// An immersion segment with the episode it was recorded for.
struct AnimeStudyTimeSegment {
  std::string series_title;
  std::string episode_title;
  std::uint32_t season_number = 1;
  std::string episode_number;
  std::string episode_kind;  // "regular", "special" or "movie"
  UtcTime started_at;
  UtcTime last_active_at;
};

struct StatisticsAnimeTimePresentation {
  std::string series_title;
  std::string episode_title;
  std::uint32_t season_number = 1;
  std::string episode_number;
  std::string episode_kind;
  std::uint64_t seconds = 0;

  friend bool operator==(const StatisticsAnimeTimePresentation&, const StatisticsAnimeTimePresentation&) = default;
};

// The four periods of the statistics page, in their order. Each ends at now; days are UTC days.
enum class StatisticsPeriod { Today, Last7Days, Last30Days, AllTime };
inline constexpr StatisticsPeriod kStatisticsPeriods[] = {StatisticsPeriod::Today, StatisticsPeriod::Last7Days,
                                                          StatisticsPeriod::Last30Days, StatisticsPeriod::AllTime};

// "today", "last7Days", "last30Days", "allTime".
std::string_view statistics_period_text(StatisticsPeriod period);

// Where the period starts: 00:00:00 UTC of now's date, six or twenty-nine days before that,
// or the earliest instant the time type holds.
UtcTime period_start(StatisticsPeriod period, UtcTime now);

// The whole seconds (cut toward zero) of the segments of `activity` that lie between
// `start` and `now`; a segment's time after now does not count. Saturates instead of wrapping.
std::uint64_t total_seconds(std::span<const StudyTimeSegment> segments, StudyTimeActivity activity, UtcTime start,
                            UtcTime now);

// The five episodes with the most whole seconds between `start` and `now`: seconds
// descending, then series title, season and episode number (texts by their bytes, so "10"
// before "2"). Episodes are told apart by series, episode title, season, number and kind.
std::vector<StatisticsAnimeTimePresentation> anime_study_time_for_window(std::span<const AnimeStudyTimeSegment> segments,
                                                                         UtcTime start, UtcTime now);

}  // namespace yarno::database
