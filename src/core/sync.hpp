#pragma once
// A mutex that remembers when a holder left abnormally (an exception escaped while it was
// held). Every later attempt to take it fails, which callers report as "local operation busy".

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/result.hpp"

namespace yarno {

template <class T>
class Poisonable;

template <class T>
class PoisonGuard {
 public:
  PoisonGuard(PoisonGuard&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;
  PoisonGuard& operator=(PoisonGuard&&) = delete;
  ~PoisonGuard() {
    if (!owner_) return;
    if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    owner_->mutex_.unlock();
  }

  T& operator*() const { return owner_->value_; }
  T* operator->() const { return &owner_->value_; }

 private:
  friend class Poisonable<T>;
  explicit PoisonGuard(Poisonable<T>* owner)
      : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
  Poisonable<T>* owner_;
  int exceptions_;
};

template <class T>
class Poisonable {
 public:
  Poisonable() = default;
  explicit Poisonable(T value) : value_(std::move(value)) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Waits for the lock; fails with "local operation busy" when it is poisoned.
  Result<PoisonGuard<T>> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return AppError::Busy;
    }
    return PoisonGuard<T>(this);
  }

  // Takes the lock only when it is free and healthy; a held or poisoned lock fails at once.
  Result<PoisonGuard<T>> try_lock() {
    if (!mutex_.try_lock()) return AppError::Busy;
    if (poisoned_.load()) {
      mutex_.unlock();
      return AppError::Busy;
    }
    return PoisonGuard<T>(this);
  }

  bool poisoned() const noexcept { return poisoned_.load(); }

 private:
  friend class PoisonGuard<T>;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

struct Unit {};
// A lock that guards no data of its own.
using PoisonableMutex = Poisonable<Unit>;

}  // namespace yarno
