#pragma once
// A lock without data for async tasks: a waiter suspends its coroutine instead of blocking a
// thread, and waiters take the lock in the order they asked for it. It serves callers that
// must wait for work holding the lock across slow outside calls (the AniList sync lock), so it
// never refuses and never times out.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

namespace yarno {

class AsyncMutex {
 public:
  // Owns the lock until it is released or destroyed; an empty guard owns nothing.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    // Hands the lock to the longest waiter, or frees it; nothing for an empty guard.
    void release();
    bool owns_lock() const { return owner_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    AsyncMutex* owner_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits (suspended, no time limit) until the lock is free and takes it. The waiter resumes
  // on its own executor. A waiter whose executor has stopped before its turn keeps the lock it
  // was handed, so the lock must outlive only running runtimes (it ends with the process).
  asio::awaitable<Guard> lock();

  // Takes the lock when it is free; nothing when it is held. Any thread.
  std::optional<Guard> try_lock();

  // True while someone holds the lock (tests and diagnostics).
  bool locked() const;

 private:
  void unlock();

  mutable std::mutex state_mutex_;
  bool locked_ = false;
  // Each entry resumes one waiter, which then owns the lock.
  std::deque<std::function<void()>> waiters_;
};

}  // namespace yarno
