/*
 * Counts attempts per key in fixed windows under one mutex. A window restarts once `window_` has
 * passed since it began, refused attempts are not counted, and expired windows are purged only
 * when the table is full.
 */
#include "account_service/rate_limiter.hpp"

namespace yarno::account_service {

bool RateLimiter::allow(const std::string& key, std::uint32_t limit, UtcTime now) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    if (windows_.size() >= max_keys_) {
      std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.started >= window_; });
      if (windows_.size() >= max_keys_) return false;
    }
    it = windows_.emplace(key, Window{now, 0}).first;
  }
  Window& w = it->second;
  if (now - w.started >= window_) w = Window{now, 0};
  if (w.count >= limit) return false;
  ++w.count;
  return true;
}

}  // namespace yarno::account_service
