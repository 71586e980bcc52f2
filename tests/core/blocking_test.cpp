// Blocking work handed to the pool and back: results, errors, refusals, a waiting job beside the
// others, and jobs that outlive the runtime awaiting them.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/blocking.hpp"
#include "core/sync.hpp"
#include "support/run_to_end.hpp"

namespace yarno {
namespace {

using ::yarno::testing::run_to_end;

TEST(BlockingTest, ValuesAndTheWorksOwnErrorsPassThrough) {
  auto value = run_to_end(blocking([] { return Result<int>(42); }));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 42);

  auto own = run_to_end(blocking([]() -> Result<std::string> { return AppError::InvalidImport; }));
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error(), AppError::InvalidImport);

  auto database = run_to_end(card_blocking([]() -> Status { return AppError::database(5, "locked"); }));
  ASSERT_FALSE(database.ok());
  EXPECT_EQ(database.error().sqlite_code(), 5);
}

TEST(BlockingTest, WorkThatThrowsBecomesLocalOperationBusy) {
  auto failed = run_to_end(blocking([]() -> Result<int> { throw std::runtime_error("boom"); }));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "local operation busy");
  EXPECT_EQ(public_error(failed.error()), "Yarno could not complete that local action.");

  auto ai = run_to_end(ai_blocking([]() -> Status { throw 1; }));
  auto sync = run_to_end(sync_blocking([]() -> Status { throw 1; }));
  ASSERT_FALSE(ai.ok());
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(ai.error(), AppError::Busy);
  EXPECT_EQ(sync.error(), AppError::Busy);
}

TEST(BlockingTest, WorkRunsOffTheCallingThread) {
  auto caller = std::this_thread::get_id();
  auto worker = run_to_end(blocking([] { return Result<std::thread::id>(std::this_thread::get_id()); }));
  ASSERT_TRUE(worker.ok());
  EXPECT_NE(*worker, caller);
}

// A job that holds a pool thread until it is released.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return released; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

TEST(BlockingPoolTest, AWaitingJobDoesNotStarveTheOthers) {
  BlockingPool pool(8, std::chrono::milliseconds(200));
  Gate gate;
  ASSERT_TRUE(pool.submit([&] { gate.wait(); }));
  auto second = run_to_end(blocking_on(pool, [&] {
    gate.release();
    return Result<int>(7);
  }));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 7);
}

TEST(BlockingPoolTest, AFullPoolRefusesWorkAsBusy) {
  BlockingPool pool(1, std::chrono::milliseconds(200));
  Gate gate;
  ASSERT_TRUE(pool.submit([&] { gate.wait(); }));
  auto refused = run_to_end(blocking_on(pool, [] { return Result<int>(1); }));
  gate.release();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::Busy);
}

TEST(BlockingPoolTest, AJobOutlivingItsRuntimeLeavesItAlone) {
  Gate gate;
  std::atomic<bool> started = false;
  bool resumed = false;
  {
    BlockingPool pool(4, std::chrono::milliseconds(200));
    // The runtime lives in storage that is overwritten once it is destroyed: a result that
    // still reached it, or a work count released into it, would crash here.
    alignas(asio::io_context) unsigned char storage[sizeof(asio::io_context)];
    auto* io = new (storage) asio::io_context();
    asio::co_spawn(
        *io,
        [&]() -> asio::awaitable<void> {
          co_await blocking_on(pool, [&] {
            started = true;
            gate.wait();
            return Result<int>(1);
          });
          resumed = true;
        },
        asio::detached);
    while (!started) io->run_one_for(std::chrono::milliseconds(10));
    io->~io_context();
    std::memset(storage, 0xA5, sizeof(storage));
    gate.release();
  }  // The pool waits for its job here.
  EXPECT_FALSE(resumed);
}

TEST(BlockingPoolTest, AJobFinishingWhileItsRuntimeIsStoppedIsTakenUpOnTheNextRun) {
  BlockingPool pool(4, std::chrono::milliseconds(200));
  asio::io_context io;
  Gate gate;
  std::atomic<bool> started = false;
  std::optional<int> out;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto value = co_await blocking_on(pool, [&] {
          started = true;
          gate.wait();
          return Result<int>(5);
        });
        out = *value;
      },
      asio::detached);
  while (!started) io.run_one_for(std::chrono::milliseconds(10));
  io.stop();
  gate.release();
  io.restart();
  // The waiting task is work of the runtime: run_to_end() returns only once it has ended.
  io.run();
  EXPECT_EQ(out, 5);
}

TEST(PoisonableTest, ALockLeftByAnExceptionIsPoisoned) {
  Poisonable<int> counter(0);
  {
    auto guard = counter.lock();
    ASSERT_TRUE(guard.ok());
    **guard = 1;
  }
  EXPECT_FALSE(counter.poisoned());
  try {
    auto guard = counter.lock();
    **guard = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(counter.poisoned());
  auto again = counter.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), AppError::Busy);
  EXPECT_FALSE(counter.try_lock().ok());
}

TEST(PoisonableTest, TryLockRefusesAHeldLockWithoutPoisoningIt) {
  PoisonableMutex mutex;
  auto held = mutex.lock();
  ASSERT_TRUE(held.ok());
  std::thread([&] {
    auto second = mutex.try_lock();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), AppError::Busy);
  }).join();
  EXPECT_FALSE(mutex.poisoned());
}

TEST(PoisonableTest, AGuardTakenDuringUnwindingOnlyPoisonsForItsOwnException) {
  // A guard taken inside a destructor that runs while another exception unwinds, and
  // released normally, must not poison the lock.
  PoisonableMutex mutex;
  struct TakesLockOnDestruction {
    PoisonableMutex& mutex;
    ~TakesLockOnDestruction() {
      auto guard = mutex.lock();
      EXPECT_TRUE(guard.ok());
    }
  };
  try {
    TakesLockOnDestruction taker{mutex};
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(mutex.poisoned());
}

}  // namespace
}  // namespace yarno
