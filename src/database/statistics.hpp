#pragma once
// The statistics page in one read: study time per activity in four periods with the episodes
// watched most, WaniKani kanji and vocabulary by SRS band, own-card totals, all-time answer
// totals and the last WaniKani catalogue sync. Language "ja", the current study-time account.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "database/study_time_totals.hpp"

namespace yarno::database {

// At most this many segments (the newest by last activity) are read per kind; older ones
// count nowhere, not even in all time.
inline constexpr std::int64_t kMaxStatisticsSegments = 100'000;

struct StatisticsWindow {
  StatisticsPeriod period = StatisticsPeriod::Today;
  std::uint64_t wanikani_seconds = 0;
  std::uint64_t yarno_cards_seconds = 0;
  std::uint64_t immersion_seconds = 0;
  std::vector<StatisticsAnimeTimePresentation> anime_episodes;  // at most 5
};

struct StatisticsSubjectCounts {
  std::uint32_t known = 0;        // stage 5 or higher, burned included
  std::uint32_t in_progress = 0;  // stages 1 to 4
  std::uint32_t burned = 0;       // stage 9
  std::uint32_t total = 0;        // every stage, 0 included

  friend bool operator==(const StatisticsSubjectCounts&, const StatisticsSubjectCounts&) = default;
};

struct NativeCardCounts {
  std::uint32_t total = 0;  // active cards
  std::uint32_t known = 0;  // of those, in the review phase
};

struct StatisticsPresentation {
  std::array<StatisticsWindow, 4> windows;  // today, last 7 days, last 30 days, all time
  StatisticsSubjectCounts kanji;
  StatisticsSubjectCounts vocabulary;  // vocabulary and kana vocabulary
  std::uint32_t own_cards_total = 0;
  std::uint32_t own_cards_known = 0;
  std::uint32_t reviews = 0;
  std::uint32_t correct = 0;
  std::optional<std::string> synced_at;  // newest catalogue sync; none for an empty catalogue
};

// Everything under one lock, so the figures come from one state. A stored segment time that
// is not RFC 3339 fails the whole call with "invalid import"; a count beyond 32 bits, or any
// SQLite failure, with the database error. Blocking: call from the pool.
Result<StatisticsPresentation> statistics(Database& database, UtcTime now);

// WaniKani subjects of the given types (language "ja") by SRS band.
Result<StatisticsSubjectCounts> subject_counts(Connection& connection, std::span<const std::string_view> types);

// Active own cards of "ja" and, of those, the ones in the review phase.
Result<NativeCardCounts> native_card_counts(Connection& connection);

}  // namespace yarno::database
