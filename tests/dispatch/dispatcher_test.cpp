#include "dispatch/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "core/process.hpp"
#include "dispatch/worker_pool.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

// Handlers block on child processes; with a fixed-size pool, 100 slow calls
// would starve every later call. A quick call must answer while all the slow
// ones are still blocked: they wait on a gate that opens only after the quick
// reply arrived, so the order is fixed and no clock is compared.
TEST(Dispatcher, SlowCallsNeverStarveAQuickOne) {
  constexpr int kSlow = 100;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  Command slow{"slow_command", {}, [opened](const Args&, const CallContext&) -> Reply {
                 opened.wait();
                 ProcessRequest r;
                 r.argv = {TARNWELL_TEST_CHILD_PATH, "sleep:10"};
                 auto out = run_process(r);
                 if (!out) return out.err();
                 return Json("slept");
               }};
  std::mutex mu;
  std::condition_variable cv;
  int slow_done = 0;
  for (int i = 0; i < kSlow; ++i) {
    run_on_worker([&] {
      CommandMessage m;
      m.name = slow.name;
      auto reply = run_command(slow, m);
      std::lock_guard lock(mu);
      EXPECT_TRUE(reply.ok());
      ++slow_done;
      cv.notify_all();
    });
  }
  test::TestRepo repo = test::TestRepo::init();
  std::promise<Reply> quick_reply;
  auto quick_future = quick_reply.get_future();
  CommandMessage m;
  m.name = "get_repo_info";
  m.args = {{"path", repo.path()}};
  m.resolver = [&](Reply r) { quick_reply.set_value(std::move(r)); };
  ASSERT_TRUE(dispatch_command(std::move(m)));
  // The outer bound only stops a hang: a starved call never answers while
  // the gate is shut.
  bool answered = quick_future.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  gate.set_value();
  ASSERT_TRUE(answered) << "the quick call waited for slow ones";
  auto quick = quick_future.get();
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ((*quick)["current_branch"], "main");
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return slow_done == kSlow; });
}

TEST(Dispatcher, ConcurrentCallsAllReplyOnce) {
  test::TestRepo repo = test::TestRepo::init();
  repo.commit_file("a.txt", "a\n", "first");
  constexpr int kCalls = 40;
  std::vector<std::promise<Reply>> promises(kCalls);
  std::atomic<int> replies{0};
  for (int i = 0; i < kCalls; ++i) {
    CommandMessage m;
    m.name = i % 2 ? "get_repo_info" : "open_repository";
    m.args = {{"path", repo.path()}};
    m.resolver = [&, i](Reply r) {
      replies.fetch_add(1);
      promises[i].set_value(std::move(r));
    };
    ASSERT_TRUE(dispatch_command(std::move(m)));
  }
  for (auto& p : promises) {
    auto r = p.get_future().get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["is_dirty"], false);
  }
  EXPECT_EQ(replies.load(), kCalls);
}

}  // namespace
}  // namespace tw
