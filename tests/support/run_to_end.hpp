#pragma once
// Runs one awaitable on a fresh runtime until it ends and gives back its value; work it puts
// on the blocking pool keeps the runtime up until its result is back.

#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace yarno::testing {

template <class T>
T run_to_end(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(work)); }, asio::detached);
  io.run();
  return std::move(*out);
}

}  // namespace yarno::testing
