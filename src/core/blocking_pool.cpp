/*
 * Runs jobs on detached threads that share one queue under `mutex_`: `submit` queues a job and
 * wakes an idle thread or starts a new one, and each worker runs jobs until none arrives within
 * the idle timeout or the pool stops.
 */
#include "core/blocking_pool.hpp"

#include <system_error>
#include <thread>

namespace yarno {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [&] { return threads_ == 0; });
}

bool BlockingPool::submit(Job job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  // Only an idle thread beyond those already owed a queued job can take this one; with one idle
  // thread and one queued job, a new thread is started instead.
  if (idle_ > jobs_.size()) {
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
  }
  if (threads_ >= max_threads_) return false;
  jobs_.push_back(std::move(job));
  try {
    std::thread(&BlockingPool::worker_loop, this).detach();
  } catch (const std::system_error&) {
    jobs_.pop_back();
    return false;
  }
  // Counted while `mutex_` is still held, so the new worker, which first takes the mutex, cannot
  // leave and decrement before this.
  ++threads_;
  return true;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_timeout_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();  // Jobs handed in by `blocking` never throw; they catch their own failures.
    job = nullptr;
    lock.lock();
  }
  --threads_;
  drained_.notify_all();
}

BlockingPool& BlockingPool::shared() {
  // Never destroyed: detached tasks may still hand work in while the process exits.
  static BlockingPool* pool = new BlockingPool();
  return *pool;
}

}  // namespace yarno
