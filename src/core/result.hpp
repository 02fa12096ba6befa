#pragma once
// Errors as values. Across the command interface an error is one English
// message; lower layers pass their message up unchanged.

#include <string>
#include <utility>
#include <variant>

namespace tw {

struct Err {
  std::string message;
};

inline Err fail(std::string message) { return Err{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const std::string& error() const& { return std::get<1>(v_).message; }
  std::string&& error() && { return std::move(std::get<1>(v_).message); }
  Err err() const { return std::get<1>(v_); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : err_(std::move(e.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  Err err() const { return Err{err_}; }

 private:
  std::string err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tw

#define TW_CONCAT_INNER(a, b) a##b
#define TW_CONCAT(a, b) TW_CONCAT_INNER(a, b)

// TW_TRY(auto x, expr): evaluates a Result, returns its error from the
// enclosing function, otherwise binds the value.
#define TW_TRY(lhs, expr)                                          \
  auto TW_CONCAT(tw_try_, __LINE__) = (expr);                      \
  if (!TW_CONCAT(tw_try_, __LINE__).ok())                          \
    return ::tw::Err{std::move(TW_CONCAT(tw_try_, __LINE__)).error()}; \
  lhs = std::move(TW_CONCAT(tw_try_, __LINE__)).value()

// TW_CHECK(expr): returns the error of a Status-like Result, if any.
#define TW_CHECK(expr)                                          \
  do {                                                          \
    auto tw_check_result = (expr);                              \
    if (!tw_check_result.ok()) return tw_check_result.err();    \
  } while (0)
