#pragma once
// UTC instants, the one RFC 3339 writer every store uses, and an injectable clock.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace yarno {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2026-03-01T10:00:00+00:00", "2026-03-01T10:00:00.500+00:00": date, "T", time to the
// second, a fraction only when it is not zero (the fewest of 3, 6 or 9 digits that hold it
// exactly) and the offset +00:00. Texts of this form order like the instants they name.
std::string format_rfc3339(UtcTime time);

// Reads any RFC 3339 date-time ("T", "t" or a blank, "Z"/"z" or a numeric offset, 1 to 9 fraction
// digits) and converts it to UTC. Nothing when the text is not one.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  UtcTime now() const override;
  static const SystemClock& instance();
};

// A clock that says what the test tells it to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(UtcTime start) : now_(start) {}
  UtcTime now() const override { return now_; }
  void set(UtcTime time) { now_ = time; }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  UtcTime now_;
};

inline UtcTime utc_now() { return SystemClock::instance().now(); }

}  // namespace yarno
