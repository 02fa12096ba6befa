/*
 * Counts the engaged guards and calls the installed switch when that count leaves zero or returns
 * to it.
 */
#include "core/large_pages.hpp"

#include <atomic>
#include <mutex>

namespace tw {
namespace {

std::atomic<LargePages::Switch> installed{nullptr};
std::mutex guards_mutex;
std::uint64_t guards = 0;

}  // namespace

void LargePages::install(Switch on_off) { installed.store(on_off); }

void LargePages::engage_for(std::uint64_t bytes) {
  if (engaged_ || bytes < kBytesWorthLargePages) return;
  engaged_ = true;
  // Held through the switch call, so on and off from different threads arrive in the order of the
  // count.
  std::lock_guard lock(guards_mutex);
  if (guards++ == 0)
    if (const Switch on_off = installed.load()) on_off(true);
}

void LargePages::release() {
  if (!engaged_) return;
  engaged_ = false;
  std::lock_guard lock(guards_mutex);
  if (--guards == 0)
    if (const Switch on_off = installed.load()) on_off(false);
}

}  // namespace tw
