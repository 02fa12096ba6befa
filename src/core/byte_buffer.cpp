#include "core/byte_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

namespace tw {
namespace {

// Below this the heap serves; above it, a mapping of its own (in huge
// pages, which pay for themselves once a buffer is this large).
constexpr std::size_t kMapAt = std::size_t{256} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// The mapping of the last large buffer released, kept for the next one: a
// fresh mapping costs the kernel zeroing every page on first touch, which
// for a reply of a few hundred megabytes takes longer than writing it. Its
// pages are marked free, so the kernel may take them back whenever it needs
// memory; kept pages are reused as they are.
struct SpareMapping {
  std::mutex mu;
  void* data = nullptr;
  std::size_t cap = 0;
};

SpareMapping& spare() {
  static SpareMapping s;
  return s;
}

// A spare mapping of at least `cap` bytes, or nullptr.
void* take_spare(std::size_t& cap) {
  SpareMapping& s = spare();
  std::lock_guard lock(s.mu);
  if (!s.data || s.cap < cap) return nullptr;
  cap = s.cap;
  return std::exchange(s.data, nullptr);
}

void give_spare(void* data, std::size_t cap) {
  madvise(data, cap, MADV_FREE);
  SpareMapping& s = spare();
  void* drop = data;
  std::size_t drop_cap = cap;
  {
    std::lock_guard lock(s.mu);
    if (!s.data || s.cap < cap) {
      std::swap(drop, s.data);
      std::swap(drop_cap, s.cap);
    }
  }
  if (drop) munmap(drop, drop_cap);
}

}  // namespace

ByteBuffer::~ByteBuffer() { release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      cap_(std::exchange(o.cap_, 0)),
      mapped_(std::exchange(o.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& o) noexcept {
  if (this != &o) {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    cap_ = std::exchange(o.cap_, 0);
    mapped_ = std::exchange(o.mapped_, false);
  }
  return *this;
}

void ByteBuffer::release() {
  if (!data_) return;
  if (mapped_) give_spare(data_, cap_);
  else std::free(data_);
  data_ = nullptr;
  size_ = cap_ = 0;
  mapped_ = false;
}

void ByteBuffer::grow(std::size_t more) {
  if (more > static_cast<std::size_t>(-1) / 4 - size_) throw std::bad_alloc();
  std::size_t need = size_ + more;
  std::size_t cap = std::max<std::size_t>({need, cap_ + cap_ / 2, 256});
  if (cap < kMapAt) {
    void* p = std::realloc(data_, cap);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    cap_ = cap;
    return;
  }
  cap = round_up(cap, kHugePage);
  void* p;
  if (mapped_) {
    // The kernel moves the pages: nothing is copied.
    p = mremap(data_, cap_, cap, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
  } else {
    p = take_spare(cap);
    if (!p) {
      p = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
    }
    // Before the first byte is written: a range first touched page by page
    // is not given a huge page. Advice only (ignored where unsupported);
    // the mapping keeps it when mremap grows or moves it.
    madvise(p, cap, MADV_HUGEPAGE);
    if (size_) std::memcpy(p, data_, size_);
    std::free(data_);
    mapped_ = true;
  }
  data_ = static_cast<char*>(p);
  cap_ = cap;
}

}  // namespace tw
