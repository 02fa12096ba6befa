#pragma once
// A package's bytes while they arrive: git writes them into a buffer of
// their announced size, and a reader of the package waits for the bytes it
// is about to read. The buffer neither moves nor shrinks while it is read.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace tw::uasset {

class ArrivingBytes {
 public:
  // `all`: the whole buffer, at the size the bytes will have.
  explicit ArrivingBytes(std::string_view all) : all_(all) {}
  ArrivingBytes(const ArrivingBytes&) = delete;
  ArrivingBytes& operator=(const ArrivingBytes&) = delete;

  std::string_view all() const { return all_; }

  // The writer's: the first `n` bytes are in (never fewer than told
  // before, at most all).
  void arrived(std::size_t n);
  // The writer's: no more will come; whoever waits gives up.
  void stop();

  // True once the first `n` bytes (at most all) are in; false when the
  // bytes stopped coming first.
  bool wait_for(std::size_t n) const;
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  std::string_view all_;
  std::atomic<std::size_t> in_{0};
  std::atomic<bool> stopped_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  // The fewest bytes one who waits waits for: fewer arrived wake no one.
  mutable std::size_t first_awaited_ = static_cast<std::size_t>(-1);
};

}  // namespace tw::uasset
