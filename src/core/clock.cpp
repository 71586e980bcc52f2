/*
 * Writes and reads RFC 3339 text for nanosecond UTC instants; the reader walks the text by hand
 * with two small helpers, then builds the instant from the calendar fields and the offset.
 */
#include "core/clock.hpp"

#include <fmt/format.h>

#include <cctype>

namespace yarno {

using namespace std::chrono;

std::string format_rfc3339(UtcTime time) {
  // Flooring to days keeps the time since midnight non-negative, also for instants before 1970.
  auto day = floor<days>(time);
  year_month_day date{day};
  auto since_midnight = time - day;
  auto secs = floor<seconds>(since_midnight);
  auto nanos = (since_midnight - secs).count();
  hh_mm_ss<seconds> clock_time{secs};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock_time.hours().count(), clock_time.minutes().count(),
                                clock_time.seconds().count());
  if (nanos != 0) {
    // Keeps the fewest digits that hold the fraction exactly: 500,000,000 ns gives ".500", 2,000
    // ns gives ".000002", 1,500 ns gives ".000001500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

namespace {

// Reads exactly `count` digits; on failure `pos` and `out` are left unchanged.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  if (!read_digits(text, pos, 4, y) || !expect(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, d))
    return std::nullopt;
  // RFC 3339 lets a blank stand for the "T" too.
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_digits(text, pos, 2, h) || !expect(text, pos, ':') || !read_digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !read_digits(text, pos, 2, s))
    return std::nullopt;
  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A tenth fraction digit is refused rather than rounded.
      if (digits >= 9) return std::nullopt;
      nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales the digits read to nanoseconds: ".5" reads as 5, then becomes 500,000,000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  int offset_minutes = 0;
  // Text that ends after the time, with no "Z" or offset, is refused.
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!read_digits(text, pos, 2, oh) || !expect(text, pos, ':') || !read_digits(text, pos, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // Local time minus the offset is UTC: 10:00 at "+09:30" has an offset of 570 minutes and
    // becomes 00:30.
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  // `date.ok()` below rejects month 00 or 13 and days past the month's end, such as 2026-02-30.
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // RFC 3339 allows a leap second (60); it is read as the last nanosecond-free second's end.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  // A leap second 60 simply adds sixty seconds, so 23:59:60 reads as 00:00:00 of the next day.
  const sys_seconds whole = sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offset_minutes};
  // Nanoseconds since 1970 reach from 1677 to 2262; a year outside would wrap into a wrong
  // instant, so it is no instant this program can hold.
  constexpr sys_seconds earliest = time_point_cast<seconds>(UtcTime::min()) + seconds{1};
  constexpr sys_seconds latest = time_point_cast<seconds>(UtcTime::max()) - seconds{1};
  // The one-second margin on each side leaves room for the fraction added below, which is always
  // under one second.
  if (whole < earliest || whole > latest) return std::nullopt;
  return UtcTime(whole) + nanoseconds{nanos};
}

UtcTime SystemClock::now() const {
  return time_point_cast<nanoseconds>(system_clock::now());
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace yarno
