#pragma once
// A pool for synchronous work (database, files, keychain, child processes). It grows a new
// thread whenever no idle one is waiting, so a job that waits a long time never starves the
// others; threads that stay idle for a while leave.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace yarno {

class BlockingPool {
 public:
  using Job = std::function<void()>;

  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the job; false when no thread could take it (the pool is full or shutting down,
  // or a thread could not be started).
  bool submit(Job job);

  std::size_t thread_count() const;

  // The process-wide pool used by `blocking` and its siblings.
  static BlockingPool& shared();

 private:
  void worker_loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Job> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  bool stopping_ = false;
};

}  // namespace yarno
