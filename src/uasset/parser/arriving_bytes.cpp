#include "uasset/parser/arriving_bytes.hpp"

#include <algorithm>

namespace tw::uasset {

void ArrivingBytes::arrived(std::size_t n) {
  n = std::min(n, all_.size());
  {
    // Told under the lock, so that a reader about to wait cannot miss it.
    std::lock_guard lock(mu_);
    if (n <= in_.load(std::memory_order_relaxed)) return;
    in_.store(n, std::memory_order_release);
    if (n < first_awaited_) return;
    first_awaited_ = static_cast<std::size_t>(-1);
  }
  // Each who still waits tells again what it waits for.
  changed_.notify_all();
}

void ArrivingBytes::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

bool ArrivingBytes::wait_for(std::size_t n) const {
  n = std::min(n, all_.size());
  // Mostly the bytes are in already: no lock for them.
  if (in_.load(std::memory_order_acquire) >= n) return true;
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] {
    if (in_.load(std::memory_order_acquire) >= n || stopped_.load(std::memory_order_acquire)) return true;
    first_awaited_ = std::min(first_awaited_, n);
    return false;
  });
  return in_.load(std::memory_order_acquire) >= n;
}

}  // namespace tw::uasset
