// The async lock: a held lock suspends waiters without blocking the runtime, hands itself to
// them one at a time in the order they asked, and is free again once the last guard goes.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "core/async_mutex.hpp"

namespace yarno {
namespace {

asio::awaitable<void> take_and_record(AsyncMutex& mutex, std::vector<int>& order, int id, bool& inside) {
  AsyncMutex::Guard guard = co_await mutex.lock();
  EXPECT_FALSE(inside) << id;
  inside = true;
  order.push_back(id);
  // Give the others a chance to run while the lock is held.
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
  inside = false;
}

TEST(AsyncMutexTest, WaitersTakeTheLockOneAtATimeInTheOrderTheyAsked) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> order;
  bool inside = false;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());
  for (int id = 1; id <= 4; ++id) asio::co_spawn(io, take_and_record(mutex, order, id, inside), asio::detached);
  io.poll();
  // Everyone waits while the test holds it, and the runtime is not blocked meanwhile.
  EXPECT_TRUE(order.empty());
  held->release();
  EXPECT_FALSE(held->owns_lock());
  io.restart();
  while (order.size() < 4 && io.run_one_for(std::chrono::seconds(5)) > 0) {
  }
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(mutex.locked());
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, AFreeLockIsTakenAtOnceAndAMovedGuardReleasesOnce) {
  asio::io_context io;
  AsyncMutex mutex;
  std::optional<AsyncMutex::Guard> kept;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { kept.emplace(co_await mutex.lock()); }, asio::detached);
  io.run();
  ASSERT_TRUE(kept && kept->owns_lock());
  AsyncMutex::Guard moved = std::move(*kept);
  kept.reset();
  EXPECT_TRUE(mutex.locked());
  moved.release();
  moved.release();
  EXPECT_FALSE(mutex.locked());
}

TEST(AsyncMutexTest, ManyTasksOnManyThreadsNeverOverlap) {
  asio::thread_pool pool(4);
  AsyncMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  constexpr int kTasks = 200;
  for (int i = 0; i < kTasks; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          std::this_thread::yield();
          inside.fetch_sub(1);
          done.fetch_add(1);
        },
        asio::detached);
  }
  pool.join();
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(mutex.locked());
}

}  // namespace
}  // namespace yarno
