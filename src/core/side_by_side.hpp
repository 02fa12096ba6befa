#pragma once
// run_side_by_side: two independent pieces of work at once, the first on a
// thread of its own, the second on the caller's; it returns when both are
// done. Where no thread can be started the first runs before the second.
// An exception from either is thrown again once both have finished (the
// first's when both threw). run_pieces does the same for any number.

#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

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

// piece(0) .. piece(n - 1) at once: piece 0 on the caller's thread, the
// others on threads of their own; it returns when all are done. A piece
// whose thread cannot be started runs on the caller's thread, after piece
// 0. An exception from any is thrown again once all have finished (the
// lowest piece's when several threw).
template <class Piece>
void run_pieces(std::size_t n, Piece&& piece) {
  if (n == 0) return;
  std::vector<std::pair<std::size_t, std::future<void>>> beside;
  std::vector<std::size_t> unstarted;
  beside.reserve(n - 1);
  for (std::size_t i = 1; i < n; ++i) {
    try {
      beside.emplace_back(i, std::async(std::launch::async, [&piece, i] { piece(i); }));
    } catch (const std::system_error&) {
      unstarted.push_back(i);
    }
  }
  std::vector<std::exception_ptr> failed(n);
  const auto run_here = [&](std::size_t i) {
    try {
      piece(i);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  };
  run_here(0);
  for (const std::size_t i : unstarted) run_here(i);
  for (auto& [i, done] : beside) {
    try {
      done.get();  // waits
    } catch (...) {
      failed[i] = std::current_exception();
    }
  }
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace tw
