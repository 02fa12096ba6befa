#pragma once
// The shared pool that runs command handlers. Handlers block on child
// processes, so the pool never makes a task wait for a busy worker: when no
// worker is idle a new one starts, and idle workers leave after a while.

#include <functional>

namespace tw {

void run_on_worker(std::function<void()> task);

}  // namespace tw
