#pragma once
// run_side_by_side: two independent pieces of work at once, the first on a
// thread of its own, the second on the caller's; it returns when both are
// done. Where no thread can be started the first runs before the second.
// An exception from either is thrown again once both have finished (the
// first's when both threw).

#include <exception>
#include <future>
#include <system_error>
#include <utility>

namespace tw {

template <class First, class Second>
void run_side_by_side(First&& first, Second&& second) {
  std::future<void> beside;
  try {
    beside = std::async(std::launch::async, std::forward<First>(first));
  } catch (const std::system_error&) {
    first();
    second();
    return;
  }
  std::exception_ptr failed;
  try {
    second();
  } catch (...) {
    failed = std::current_exception();
  }
  beside.get();  // waits; throws the first's exception, if any
  if (failed) std::rethrow_exception(failed);
}

// The same where `beside`; else the first, then the second, on the
// caller's thread (work too small to pay for a thread of its own; an
// exception from the first then skips the second).
template <class First, class Second>
void run_side_by_side_if(bool beside, First&& first, Second&& second) {
  if (!beside) {
    first();
    second();
    return;
  }
  run_side_by_side(std::forward<First>(first), std::forward<Second>(second));
}

}  // namespace tw
