/*
 * Queues tasks under one mutex and hands them to waiting threads, or to a new detached thread when
 * too few wait.
 */
#include "dispatch/worker_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tw {
namespace {

class WorkerPool {
 public:
  void submit(std::function<void()> task) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    // A woken worker still counts as idle until it gets the lock, hence the comparison with the
    // queue's length: with one idle worker, a second quick submit finds 1 < 2 and starts a thread.
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
      return;
    }
    ++threads_;
    lock.unlock();
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked while the task runs, so that a long task holds up neither submit nor the other
      // workers.
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

WorkerPool& pool() {
  // Created on first use, kept for the life of the process.
  static auto* p = new WorkerPool();
  return *p;
}

}  // namespace

void run_on_worker(std::function<void()> task) { pool().submit(std::move(task)); }

}  // namespace tw
