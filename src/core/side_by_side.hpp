#pragma once
// run_side_by_side: two independent pieces of work at once, the first on a
// thread of its own, the second on the caller's; it returns when both are
// done. Where no thread can be started the first runs before the second.
// An exception from either is thrown again once both have finished (the
// first's when both threw).

#include <algorithm>
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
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

// run_pieces: pieces 0..n-1 of one piece of work at once, piece 0 on the
// caller's thread and each other on a thread of its own; it returns when
// all are done. A piece whose thread cannot be started runs on the
// caller's thread after piece 0. An exception is thrown again once all
// have finished (the lowest piece's when several threw).
template <class Piece>
void run_pieces(std::size_t n, Piece&& piece) {
  if (n == 0) return;
  std::vector<std::exception_ptr> failed(n);
  const auto run = [&](std::size_t i) {
    try {
      piece(i);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  };
  std::vector<std::future<void>> beside;
  beside.reserve(n - 1);
  std::vector<std::size_t> here{0};
  for (std::size_t i = 1; i < n; ++i) {
    try {
      beside.push_back(std::async(std::launch::async, run, i));
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  for (std::size_t i : here) run(i);
  for (auto& f : beside) f.wait();
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);
}

// Threads worth starting for a piece of work: the cores there are, at most
// eight, and no more than one per `worth_a_thread` items (below that a
// thread costs more than it saves); at least one.
inline std::size_t pieces_for(std::size_t items, std::size_t worth_a_thread) {
  constexpr std::size_t kMaxPieces = 8;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t worth = worth_a_thread == 0 ? items : items / worth_a_thread;
  return std::clamp<std::size_t>(worth, 1, std::min(cores, kMaxPieces));
}

}  // namespace tw
