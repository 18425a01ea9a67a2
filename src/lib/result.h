// Result<T>: a value or an AppError. The return type of every fallible store, service and
// start-up step; callers test ok() and take value() or error(), or pass an error on with
// TOLVO_TRY and TOLVO_ASSIGN_OR_RETURN.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "lib/error.h"

namespace tolvo {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const AppError& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  AppError&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, AppError> v_;
};

// A Result with no value: success or an AppError.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tolvo

// Early return of the error of a Result-valued expression.
#define TOLVO_TRY(expr)                                                       \
  do {                                                                        \
    auto tolvo_try_result_ = (expr);                                          \
    if (!tolvo_try_result_.ok()) return std::move(tolvo_try_result_).error(); \
  } while (0)

// `lhs` takes the value of a Result-valued expression, or its error is returned:
//   TOLVO_ASSIGN_OR_RETURN(auto conn, pool.get());   // declares conn
//   TOLVO_ASSIGN_OR_RETURN(item, repo.get(id));      // assigns an existing variable
// The value is moved out, so `lhs` declares a value, not a reference. It expands to several
// statements: give it a block of its own inside an unbraced if or loop.
#define TOLVO_ASSIGN_OR_RETURN(lhs, ...) \
  TOLVO_ASSIGN_OR_RETURN_IMPL_(TOLVO_RESULT_NAME_(__COUNTER__), lhs, __VA_ARGS__)

#define TOLVO_RESULT_NAME_(n) TOLVO_RESULT_NAME_JOIN_(tolvo_assign_result_, n)
#define TOLVO_RESULT_NAME_JOIN_(a, b) a##b
#define TOLVO_ASSIGN_OR_RETURN_IMPL_(result, lhs, ...) \
  auto result = (__VA_ARGS__);                         \
  if (!result.ok()) return std::move(result).error();  \
  lhs = std::move(result).value()
