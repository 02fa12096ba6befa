/*
 * Checks two helpers that run work on several threads at once, and the function that decides how
 * many pieces are worth it. Concurrency is proved by a meeting point: each piece counts itself in
 * and waits for the rest, so running them one after another would hang rather than fail. The
 * exception tests count a piece before it may throw, which shows that the caller sees an exception
 * only after all pieces have run.
 */
#include "core/side_by_side.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tw {
namespace {

// Each side waits until the other has started: it returns only if both run
// at once.
TEST(SideBySide, RunsBothAtOnceAndReturnsWhenBothAreDone) {
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  auto meet = [&] {
    std::unique_lock lock(m);
    ++started;
    cv.notify_all();
    // The condition is tested under the lock, so the side that arrives last does not wait and no
    // wake-up is missed.
    cv.wait(lock, [&] { return started == 2; });
  };
  std::atomic<int> done{0};
  run_side_by_side([&] { meet(); ++done; }, [&] { meet(); ++done; });
  EXPECT_EQ(done.load(), 2);
}

TEST(SideBySide, ThrowsAgainOnceBothHaveFinished) {
  struct Case {
    bool first_throws, second_throws;
    std::string expected;
  };
  // If both sides throw, the first argument's exception wins, whichever side threw earlier in
  // time.
  for (const Case& c : {Case{true, false, "first"}, Case{false, true, "second"}, Case{true, true, "first"}}) {
    std::atomic<int> finished{0};
    try {
      run_side_by_side(
          [&] {
            ++finished;
            if (c.first_throws) throw std::runtime_error("first");
          },
          [&] {
            ++finished;
            if (c.second_throws) throw std::runtime_error("second");
          });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
    EXPECT_EQ(finished.load(), 2) << c.expected;
  }
}

// Every piece waits until all have started: it returns only if all run at
// once, each once.
TEST(RunPieces, RunsEveryPieceOnceAllAtOnce) {
  // With n = 1 the condition holds at once, so a single piece does not wait for company.
  for (std::size_t n : {1u, 2u, 5u}) {
    std::mutex m;
    std::condition_variable cv;
    std::size_t started = 0;
    std::vector<int> runs(n, 0);
    run_pieces(n, [&](std::size_t i) {
      std::unique_lock lock(m);
      ++started;
      ++runs[i];
      cv.notify_all();
      cv.wait(lock, [&] { return started == n; });
    });
    EXPECT_EQ(runs, std::vector<int>(n, 1)) << n;
  }
  // Zero pieces must return without calling the function.
  run_pieces(0, [](std::size_t) { ADD_FAILURE() << "no piece to run"; });
}

TEST(RunPieces, ThrowsTheLowestPiecesExceptionOnceAllHaveFinished) {
  struct Case {
    std::vector<std::size_t> throwing;
    std::string expected;
  };
  // In the {1, 3} case piece 3 may well throw first, yet the caller gets "1": the index decides,
  // not the time.
  for (const Case& c : {Case{{0}, "0"}, Case{{2}, "2"}, Case{{1, 3}, "1"}, Case{{0, 1, 2, 3}, "0"}}) {
    std::atomic<int> finished{0};
    try {
      run_pieces(4, [&](std::size_t i) {
        ++finished;
        if (std::find(c.throwing.begin(), c.throwing.end(), i) != c.throwing.end())
          throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
    EXPECT_EQ(finished.load(), 4) << c.expected;
  }
}

TEST(RunPieces, StartsAThreadOnlyForEnoughItems) {
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of one.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t most = std::min<std::size_t>(cores, 8);
  EXPECT_EQ(pieces_for(0, 100), 1u);
  // Each piece needs its full 100 items: 199 / 100 gives 1, 200 / 100 gives 2. No items still
  // gives one piece, and the core count, at most 8, limits the rest.
  EXPECT_EQ(pieces_for(199, 100), 1u);
  EXPECT_EQ(pieces_for(200, 100), std::min<std::size_t>(2, most));
  EXPECT_EQ(pieces_for(1u << 30, 100), most);
}

}  // namespace
}  // namespace tw
