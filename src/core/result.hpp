#pragma once
// Errors as values. Across the command interface an error is one English
// message; lower layers pass their message up unchanged.
//
// A result holds its value in place and its error behind one pointer, null
// on success: the success path, which every read of a package takes many
// times a value, moves a value and a null pointer and destroys nothing out
// of line. The error's box is made and freed only where something failed.

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tw {

struct Err {
  std::string message;
};

inline Err fail(std::string message) { return Err{std::move(message)}; }

namespace result_detail {

// Out of line and cold, so that a reader's inlined success path carries no
// allocation of its own.
[[gnu::noinline, gnu::cold]] inline Err* box(Err&& e) { return new Err(std::move(e)); }
[[gnu::noinline, gnu::cold]] inline Err* box_copy(const Err& e) { return new Err(e); }
[[gnu::noinline, gnu::cold]] inline void unbox(Err* e) noexcept { delete e; }
// What a moved-from failure keeps: it stays a failure, as it would in a
// variant, with the empty message a moved string leaves. Running out of
// memory here ends the program, as it would for any other small allocation.
[[gnu::noinline, gnu::cold]] inline Err* empty_box() noexcept { return new Err(); }
[[noreturn, gnu::noinline, gnu::cold]] inline void bad_access() { throw std::bad_variant_access(); }

}  // namespace result_detail

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Err e) : err_(result_detail::box(std::move(e))) {}

  Result(const Result& o) requires std::is_copy_constructible_v<T> {
    if (o.err_)
      err_ = result_detail::box_copy(*o.err_);
    else
      ::new (static_cast<void*>(std::addressof(value_))) T(o.value_);
  }
  Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (o.err_) {
      // The message moves; the source keeps an empty one, so that it still
      // tells its failure.
      err_ = std::exchange(o.err_, result_detail::empty_box());
    } else {
      ::new (static_cast<void*>(std::addressof(value_))) T(std::move(o.value_));
    }
  }
  Result& operator=(const Result& o) requires std::is_copy_constructible_v<T> {
    if (this != &o) {
      Result copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &o) {
      destroy();
      if (o.err_) {
        err_ = std::exchange(o.err_, result_detail::empty_box());
      } else {
        try {
          ::new (static_cast<void*>(std::addressof(value_))) T(std::move(o.value_));
        } catch (...) {
          // The old value is gone and no new one was made: a failure with
          // an empty message, so that nothing is destroyed twice.
          err_ = result_detail::empty_box();
          throw;
        }
      }
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return err_ == nullptr; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T* operator->() { return &checked_value(); }
  const T* operator->() const { return &checked_value(); }
  T& operator*() & { return checked_value(); }
  const T& operator*() const& { return checked_value(); }

  const std::string& error() const& { return checked_error().message; }
  std::string&& error() && { return std::move(checked_error().message); }
  Err err() const { return checked_error(); }

 private:
  void destroy() noexcept {
    if (err_) {
      result_detail::unbox(err_);
      err_ = nullptr;
    } else if constexpr (!std::is_trivially_destructible_v<T>) {
      value_.~T();
    }
  }
  T& checked_value() {
    if (err_) result_detail::bad_access();
    return value_;
  }
  const T& checked_value() const {
    if (err_) result_detail::bad_access();
    return value_;
  }
  Err& checked_error() const {
    if (!err_) result_detail::bad_access();
    return *err_;
  }

  union {
    T value_;
  };
  Err* err_ = nullptr;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : err_(result_detail::box(std::move(e))) {}
  Result(const Result& o) : err_(o.err_ ? result_detail::box_copy(*o.err_) : nullptr) {}
  Result(Result&& o) noexcept : err_(o.err_ ? std::exchange(o.err_, result_detail::empty_box()) : nullptr) {}
  Result& operator=(const Result& o) {
    if (this != &o) {
      Result copy(o);
      std::swap(err_, copy.err_);
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      Result moved(std::move(o));
      std::swap(err_, moved.err_);
    }
    return *this;
  }
  ~Result() {
    if (err_) result_detail::unbox(err_);
  }

  bool ok() const { return err_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // The empty text on success, as before.
  const std::string& error() const {
    if (!err_) return empty_message();
    return err_->message;
  }
  Err err() const { return Err{error()}; }

 private:
  static const std::string& empty_message() {
    static const std::string empty;
    return empty;
  }

  Err* err_ = nullptr;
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
