#pragma once
// Attempt counters for sign-in and registration: at most N attempts per key (an address or
// an account) in a fixed window. The table is bounded; when it is full of live windows a new
// key is refused rather than let through, so a flood of addresses cannot open the door.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/clock.hpp"

namespace yarno::account_service {

class RateLimiter {
 public:
  explicit RateLimiter(std::chrono::seconds window, std::size_t max_keys = 65536) : window_(window), max_keys_(max_keys) {}

  // Counts one attempt; false when the key has used its `limit` in the current window.
  bool allow(const std::string& key, std::uint32_t limit, UtcTime now);

 private:
  struct Window {
    UtcTime started;
    std::uint32_t count = 0;
  };
  const std::chrono::seconds window_;
  const std::size_t max_keys_;
  std::mutex mutex_;  // guards windows_
  std::unordered_map<std::string, Window> windows_;
};

}  // namespace yarno::account_service
