#include "webview/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

namespace tw::shell {

namespace {

struct Queue {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // lives for the process; worker threads may outlive main's statics
  return *q;
}

gboolean drain(gpointer) {
  Queue& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mu);
    batch.swap(q.tasks);
    q.scheduled = false;
  }
  // Tasks posted while this batch runs go to a later drain, after the batch.
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> task) {
  Queue& q = queue();
  bool schedule = false;
  {
    std::lock_guard lock(q.mu);
    q.tasks.push_back(std::move(task));
    if (!q.scheduled) schedule = q.scheduled = true;
  }
  if (!schedule) return;
  // Always a source on the main context (attaching one is thread-safe and
  // wakes it). g_main_context_invoke would run the batch right here on a
  // worker thread whenever the main thread happens not to hold the context,
  // which touches GTK and WebKit off the main thread and reorders messages.
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace tw::shell
