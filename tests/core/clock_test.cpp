/*
 * Checks RFC 3339 text against the UtcTime type, and the clock seam. format_rfc3339 writes UTC
 * with a +00:00 offset and a fraction of three, six or nine digits, whichever is the shortest
 * exact one. parse_rfc3339 reads any offset, a Z in either case or a space separator, and converts
 * to UTC. It refuses malformed text, out-of-range fields and instants outside the nanosecond
 * range. ManualClock lets a test fix and advance the time a Clock reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/clock.hpp"

namespace yarno {
namespace {

using namespace std::chrono;

// Builds a UTC instant from calendar fields plus an optional sub-second part; the date goes
// through sys_days, so chrono does the day arithmetic.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds ns = nanoseconds{0}) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + ns;
}

// Each case must also round-trip: parsing the written text gives back the same instant, including
// a date before 1970.
TEST(Rfc3339Test, WritesPlusZeroOffsetAndTheShortestExactFraction) {
  struct Case {
    UtcTime time;
    const char* text;
  };
  // 123450 microseconds keeps its trailing zero because the fraction is written in whole groups of
  // three digits: 500 ms fits three, 1 µs needs six, 7 ns needs nine.
  const Case cases[] = {
      {at(2026, 3, 1, 10, 0, 0), "2026-03-01T10:00:00+00:00"},
      {at(2026, 3, 1, 10, 0, 0, milliseconds{500}), "2026-03-01T10:00:00.500+00:00"},
      {at(2026, 3, 1, 10, 0, 0, microseconds{1}), "2026-03-01T10:00:00.000001+00:00"},
      {at(2026, 3, 1, 10, 0, 0, microseconds{123450}), "2026-03-01T10:00:00.123450+00:00"},
      {at(2026, 3, 1, 10, 0, 0, nanoseconds{7}), "2026-03-01T10:00:00.000000007+00:00"},
      {at(1999, 12, 31, 23, 59, 59, nanoseconds{999'999'999}), "1999-12-31T23:59:59.999999999+00:00"},
      {at(1969, 7, 20, 20, 17, 40), "1969-07-20T20:17:40+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
  }
}

TEST(Rfc3339Test, WrittenTextsOrderLikeTheirInstants) {
  // '+' sorts before '.' and the digits, so a whole second sorts before any fraction of it.
  std::vector<UtcTime> times = {
      at(2026, 3, 1, 10, 0, 0),
      at(2026, 3, 1, 10, 0, 0, nanoseconds{1}),
      at(2026, 3, 1, 10, 0, 0, microseconds{1}),
      at(2026, 3, 1, 10, 0, 0, milliseconds{1}),
      at(2026, 3, 1, 10, 0, 0, milliseconds{100}),
      at(2026, 3, 1, 10, 0, 0, nanoseconds{100'000'001}),
      at(2026, 3, 1, 10, 0, 0, microseconds{100'001}),
      at(2026, 3, 1, 10, 0, 0, milliseconds{101}),
      at(2026, 3, 1, 10, 0, 0, nanoseconds{999'999'999}),
      at(2026, 3, 1, 10, 0, 1),
      at(2026, 3, 1, 10, 0, 1, milliseconds{500}),
      at(2026, 12, 31, 23, 59, 59),
      at(2027, 1, 1, 0, 0, 0),
  };
  // All 169 ordered pairs must agree between time order and text order. One example is 100 000 001
  // ns against 100 001 µs, written .100000001 and .100001, where the sixth digit decides.
  for (std::size_t i = 0; i < times.size(); ++i)
    for (std::size_t j = 0; j < times.size(); ++j)
      EXPECT_EQ(times[i] < times[j], format_rfc3339(times[i]) < format_rfc3339(times[j]))
          << format_rfc3339(times[i]) << " vs " << format_rfc3339(times[j]);
}

TEST(Rfc3339Test, ReadsAnyOffsetAndConvertsToUtc) {
  struct Case {
    const char* text;
    const char* utc;
  };
  // Offsets move the date as well: 01:00:00.25 at +09:00 is 16:00:00.250 the day before, and 23:30
  // at -01:00 becomes 00:30 on the first day of the next year.
  const Case cases[] = {
      {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00+00:00"},
      {"2026-03-01t10:00:00z", "2026-03-01T10:00:00+00:00"},
      {"2026-03-01 10:00:00Z", "2026-03-01T10:00:00+00:00"},
      {"2026-03-01T19:00:00+09:00", "2026-03-01T10:00:00+00:00"},
      {"2026-03-01T05:30:00-04:30", "2026-03-01T10:00:00+00:00"},
      {"2026-03-01T01:00:00.25+09:00", "2026-02-28T16:00:00.250+00:00"},
      {"2026-12-31T23:30:00-01:00", "2027-01-01T00:30:00+00:00"},
      {"2026-03-01T10:00:00.1Z", "2026-03-01T10:00:00.100+00:00"},
      {"2026-03-01T10:00:00.1234567Z", "2026-03-01T10:00:00.123456700+00:00"},
      {"2024-02-29T00:00:00-00:00", "2024-02-29T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(format_rfc3339(*parsed), c.utc) << c.text;
  }
  // Refused are texts with no time, the wrong separator, missing seconds or offset, or impossible
  // dates (30 February, 29 February 2025). So are hour 24, minute 60, an empty or ten-digit
  // fraction, an offset without a colon or of 24 hours, a trailing space and a two-digit year.
  const char* refused[] = {
      "",
      "2026-03-01",
      "2026-03-01_10:00:00Z",
      "2026-03-01T10:00:00",
      "2026-03-01T10:00Z",
      "2026-02-30T10:00:00Z",
      "2025-02-29T10:00:00Z",
      "2026-13-01T10:00:00Z",
      "2026-03-01T24:00:00Z",
      "2026-03-01T10:60:00Z",
      "2026-03-01T10:00:00.Z",
      "2026-03-01T10:00:00.1234567890Z",
      "2026-03-01T10:00:00+0900",
      "2026-03-01T10:00:00+24:00",
      "2026-03-01T10:00:00Z ",
      "26-03-01T10:00:00Z",
      // Outside the nanosecond range of the time type: refused rather than wrapped.
      "1600-01-01T00:00:00Z",
      "9999-12-31T23:59:59Z",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_rfc3339(text)) << text;
}

// now() through the Clock base gives the set instant, and advancing 90 seconds from midnight gives
// 00:01:30. utc_now is only checked to be after 2020.
TEST(ClockTest, ManualClockSaysWhatTheTestSets) {
  ManualClock clock(at(2026, 1, 1, 0, 0, 0));
  const Clock& as_clock = clock;
  EXPECT_EQ(format_rfc3339(as_clock.now()), "2026-01-01T00:00:00+00:00");
  clock.advance(seconds{90});
  EXPECT_EQ(format_rfc3339(as_clock.now()), "2026-01-01T00:01:30+00:00");
  EXPECT_GT(utc_now(), at(2020, 1, 1, 0, 0, 0));
}

}  // namespace
}  // namespace yarno
