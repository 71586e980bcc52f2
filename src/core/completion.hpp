#pragma once
// Hands a result made outside the runtime (on a pool thread, by a desktop panel) back to the
// task awaiting it. Until then the awaiting task counts as the runtime's outstanding work, so a
// runtime that runs until its work is done waits for it. A result that arrives after the
// runtime has shut down is kept away from it: the task is never resumed, and neither it nor the
// work count is released, since both would reach into the runtime that is gone.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution/context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>

namespace yarno {

namespace detail {

// Whether a runtime still takes results; closed, under `mutex`, when the runtime shuts down.
struct RuntimeGate {
  std::mutex mutex;
  bool open = true;
};

// The gate of `context`, made on first use. Call while the context is alive.
std::shared_ptr<RuntimeGate> runtime_gate(asio::execution_context& context);

// Holds `state` until the process ends.
void keep_forever(std::shared_ptr<void> state);

}  // namespace detail

// The waiting side of one asynchronous operation, shared with whoever finishes it. `complete`
// runs once, on any thread.
template <class Handler, class... Args>
class Completion {
 public:
  Completion(Handler handler, const asio::any_io_executor& fallback)
      : handler_(std::move(handler)),
        target_(asio::get_associated_executor(*handler_, fallback)),
        gate_(detail::runtime_gate(asio::query(target_, asio::execution::context))),
        work_(asio::make_work_guard(target_)) {}

  // Resumes the waiting task with `args` on its own executor, or, when its runtime is gone,
  // keeps everything of it to the end of the process.
  static void complete(std::shared_ptr<Completion> self, Args... args) {
    std::unique_lock lock(self->gate_->mutex);
    if (!self->gate_->open || !self->handler_) {
      lock.unlock();
      detail::keep_forever(std::move(self));
      return;
    }
    // Both the handler and the work leave this object while the runtime cannot shut down, so
    // nothing released later on this thread touches it.
    asio::post(self->target_, [handler = std::move(*self->handler_), ... args = std::move(args)]() mutable {
      std::move(handler)(std::move(args)...);
    });
    self->handler_.reset();
    self->work_.reset();
  }

 private:
  using Target = asio::associated_executor_t<Handler, asio::any_io_executor>;

  std::optional<Handler> handler_;
  Target target_;
  std::shared_ptr<detail::RuntimeGate> gate_;
  asio::executor_work_guard<Target> work_;
};

// A shared `Completion` for `handler`, whose runtime is `fallback` unless the handler names one.
template <class... Args, class Handler>
std::shared_ptr<Completion<Handler, Args...>> make_completion(Handler handler, const asio::any_io_executor& fallback) {
  return std::make_shared<Completion<Handler, Args...>>(std::move(handler), fallback);
}

}  // namespace yarno
