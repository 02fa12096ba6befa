#include "core/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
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
// once, each exactly once.
TEST(RunPieces, RunsEveryPieceOnceAllAtOnce) {
  constexpr std::size_t kPieces = 5;
  std::mutex m;
  std::condition_variable cv;
  std::size_t started = 0;
  std::vector<int> runs(kPieces, 0);
  run_pieces(kPieces, [&](std::size_t i) {
    std::unique_lock lock(m);
    ++runs[i];
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return started == kPieces; });
  });
  EXPECT_EQ(runs, std::vector<int>(kPieces, 1));
  run_pieces(0, [&](std::size_t) { ADD_FAILURE() << "a piece of none ran"; });
}

TEST(RunPieces, ThrowsTheLowestPiecesExceptionOnceAllHaveFinished) {
  for (const std::size_t thrower : {std::size_t{0}, std::size_t{2}}) {
    std::atomic<int> finished{0};
    try {
      run_pieces(4, [&](std::size_t i) {
        ++finished;
        if (i >= thrower && i % 2 == 0) throw std::runtime_error("piece " + std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "piece " + std::to_string(thrower));
    }
    EXPECT_EQ(finished.load(), 4);
  }
}

}  // namespace
}  // namespace tw
