#include "core/byte_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace tw {
namespace {

// Below this the heap serves; above it, a mapping of its own.
constexpr std::size_t kMapAt = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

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
  if (mapped_) munmap(data_, cap_);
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
    p = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (size_) std::memcpy(p, data_, size_);
    std::free(data_);
    mapped_ = true;
  }
  madvise(p, cap, MADV_HUGEPAGE);  // advice only: ignored where unsupported
  data_ = static_cast<char*>(p);
  cap_ = cap;
}

}  // namespace tw
