#pragma once
// Errors are values: every fallible operation returns Result<T>, holding either the
// value or an error (an AppError unless an area names its own error type).

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.hpp"

namespace yarno {

template <class E>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

// Builds the failure side of any Result: `return fail(AppError::Busy);`.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E = AppError>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // A plain value is the success side. When T and E are one type (a text read that fails
  // with a text), a plain value still means success; failures then go through `fail`.
  template <class U = T,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, Result> &&
                                 (std::is_same_v<T, E> || !std::is_same_v<std::decay_t<U>, E>),
                             int> = 0>
  Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class V = E, std::enable_if_t<!std::is_same_v<T, V>, int> = 0>
  Result(std::type_identity_t<V> error) : storage_(std::in_place_index<1>, std::move(error)) {}
  template <class F, std::enable_if_t<std::is_constructible_v<E, F&&>, int> = 0>
  Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}
  // Lets `return AppError::Busy;` work for Result<T, AppError>.
  template <class V = E, std::enable_if_t<std::is_same_v<V, AppError>, int> = 0>
  Result(AppError::Variant variant) : storage_(std::in_place_index<1>, AppError(variant)) {}

  bool ok() const noexcept { return storage_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(storage_); }
  const T& value() const& { assert(ok()); return std::get<0>(storage_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(storage_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(storage_); }
  const E& error() const& { assert(!ok()); return std::get<1>(storage_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(storage_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> storage_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}
  template <class F, std::enable_if_t<std::is_constructible_v<E, F&&>, int> = 0>
  Result(Failure<F> failure) : error_(E(std::move(failure.error))), failed_(true) {}
  template <class V = E, std::enable_if_t<std::is_same_v<V, AppError>, int> = 0>
  Result(AppError::Variant variant) : error_(AppError(variant)), failed_(true) {}

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  void value() const { assert(ok()); }
  E& error() & { assert(!ok()); return *error_; }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::optional<E> error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace yarno

// Propagates a failure to the caller: YARNO_TRY(step());
#define YARNO_TRY(expr)                                   \
  do {                                                    \
    auto&& yarno_try_result_ = (expr);                    \
    if (!yarno_try_result_.ok())                          \
      return ::yarno::fail(std::move(yarno_try_result_).error()); \
  } while (false)

#define YARNO_CONCAT_INNER(a, b) a##b
#define YARNO_CONCAT(a, b) YARNO_CONCAT_INNER(a, b)
// Declares or assigns from a Result, propagating a failure:
//   YARNO_TRY_ASSIGN(auto rows, load_rows());
#define YARNO_TRY_ASSIGN(lhs, expr) \
  YARNO_TRY_ASSIGN_IMPL(YARNO_CONCAT(yarno_try_tmp_, __LINE__), lhs, expr)
#define YARNO_TRY_ASSIGN_IMPL(tmp, lhs, expr)         \
  auto tmp = (expr);                                  \
  if (!tmp.ok()) return ::yarno::fail(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
