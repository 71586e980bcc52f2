/*
 * Implements the fair async lock: `locked_` and the waiter queue change only under `state_mutex_`,
 * `lock` parks a resume callback when the lock is taken, and `unlock` passes the lock to the
 * oldest callback instead of freeing it.
 */
#include "core/async_mutex.hpp"

#include <memory>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace yarno {

AsyncMutex::Guard::Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}

// Releases any lock this guard held before taking over the other's, so assigning onto a live guard
// never leaves a held lock behind.
AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::release() {
  if (AsyncMutex* owner = std::exchange(owner_, nullptr)) owner->unlock();
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

bool AsyncMutex::locked() const {
  std::lock_guard lock(state_mutex_);
  return locked_;
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  auto executor = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, executor](auto handler) {
        using Handler = decltype(handler);
        // The completion handler is move-only, while `std::function` needs a copyable callable, so
        // the handler sits in a shared slot that every copy of `resume` reaches.
        auto shared = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto resume = [shared, executor] {
          auto target = asio::get_associated_executor(**shared, executor);
          // Posting runs the waiter on its own executor, never inline on the thread that released
          // the lock.
          asio::post(target, [shared] {
            Handler h = std::move(**shared);
            shared->reset();
            std::move(h)();
          });
        };
        std::unique_lock lock(state_mutex_);
        if (!locked_) {
          // Freed between the first try and here: take it and resume at once.
          locked_ = true;
          lock.unlock();
          resume();
          return;
        }
        waiters_.push_back(std::move(resume));
      },
      asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  std::function<void()> next;
  {
    std::lock_guard lock(state_mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // The lock passes straight to the waiter: it stays taken, so no newcomer can slip in.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Runs outside `state_mutex_`; it only posts, so the waiter resumes later and then owns the lock
  // that stayed taken.
  next();
}

}  // namespace yarno
