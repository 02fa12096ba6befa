#pragma once
// Large pages for large heaps. A command that builds a model of hundreds
// of megabytes spends a fifth of its time in the kernel, faulting in and
// clearing the memory one 4 KB page at a time; backed by 2 MB pages, the
// same memory comes in a five-hundredth as many faults. The price is the
// few megabytes a partly used large page holds, which only a model of that
// size outweighs, so they are asked for by the commands that read that
// much, and only while one of them runs.
//
// The switch itself belongs to the allocator: a program that can back its
// heap so installs it; where none is installed (the sanitized builds,
// the tests) a guard changes nothing.

#include <cstdint>

namespace tw {

// Bytes read for one side of a command from which large pages pay.
inline constexpr std::uint64_t kBytesWorthLargePages = 32ull << 20;

class LargePages {
 public:
  using Switch = void (*)(bool on);

  LargePages() = default;
  ~LargePages() { release(); }
  LargePages(LargePages&& other) noexcept : engaged_(other.engaged_) { other.engaged_ = false; }
  LargePages& operator=(LargePages&& other) noexcept {
    if (this != &other) {
      release();
      engaged_ = other.engaged_;
      other.engaged_ = false;
    }
    return *this;
  }
  LargePages(const LargePages&) = delete;
  LargePages& operator=(const LargePages&) = delete;

  // Asks for large pages, once, when `bytes` reach kBytesWorthLargePages;
  // they stay on until every guard that asked is gone.
  void engage_for(std::uint64_t bytes);
  bool engaged() const { return engaged_; }

  // Installed once by the program, before any command runs; the switch is
  // called with the count of guards that asked going from 0 to 1 (on) and
  // back (off).
  static void install(Switch on_off);

 private:
  void release();
  bool engaged_ = false;
};

}  // namespace tw
