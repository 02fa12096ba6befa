// Work handed to the main thread runs there, in the order posted, even when
// the main thread is not iterating its loop at the moment of posting.

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "webview/main_queue.hpp"

namespace tw::shell {
namespace {

TEST(MainQueue, WorkerPostsRunOnTheMainThreadInOrder) {
  const auto main_id = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  // The main thread holds no loop while the worker posts: the tasks must wait
  // for it instead of running on the worker.
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i)
      post_to_main([&, i] {
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "a task ran on the posting thread";

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (order.size() < 200 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(ran_on[static_cast<std::size_t>(i)], main_id);
  }
}

TEST(MainQueue, PostsFromTheMainThreadNeverRunInline) {
  bool ran = false;
  post_to_main([&] { ran = true; });
  EXPECT_FALSE(ran);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ran && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tw::shell
