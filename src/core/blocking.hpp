#pragma once
// Moves a unit of synchronous work from an async task onto the blocking pool and awaits it.
// The work returns a Result; its own error passes through unchanged. Work that throws, or
// that the pool cannot take, becomes "local operation busy". A job still running when its
// runtime is destroyed finishes without resuming the task (core/completion.hpp).

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/blocking_pool.hpp"
#include "core/completion.hpp"
#include "core/result.hpp"

namespace yarno {

namespace detail {

template <class R>
R run_guarded(auto& work) {
  try {
    return work();
  } catch (...) {
    return R(AppError(AppError::Busy));
  }
}

template <class Work>
auto run_on_pool(BlockingPool& pool, Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
  using R = std::invoke_result_t<Work&>;
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [&pool, executor](auto handler, Work job) {
        // The pool job may finish after the awaiting runtime stopped or was destroyed; the
        // completion decides whether the result can still be handed back.
        using Done = Completion<decltype(handler), R>;
        auto done = make_completion<R>(std::move(handler), executor);
        bool taken = pool.submit([done, job = std::make_shared<Work>(std::move(job))]() mutable {
          Done::complete(std::move(done), run_guarded<R>(*job));
        });
        if (!taken) Done::complete(std::move(done), R(AppError(AppError::Busy)));
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace detail

// Runs `work` (a callable returning Result<T>) on the shared blocking pool.
template <class Work>
auto blocking(Work work) {
  return detail::run_on_pool(BlockingPool::shared(), std::move(work));
}

// The same mechanics for areas that map their errors themselves: card commands
// (public_card_error), AI commands (public_ai_error) and the background sync tasks.
template <class Work>
auto card_blocking(Work work) {
  return detail::run_on_pool(BlockingPool::shared(), std::move(work));
}
template <class Work>
auto ai_blocking(Work work) {
  return detail::run_on_pool(BlockingPool::shared(), std::move(work));
}
template <class Work>
auto sync_blocking(Work work) {
  return detail::run_on_pool(BlockingPool::shared(), std::move(work));
}

// Same as `blocking`, on a pool the caller owns (tests).
template <class Work>
auto blocking_on(BlockingPool& pool, Work work) {
  return detail::run_on_pool(pool, std::move(work));
}

}  // namespace yarno
