#pragma once
// One growing run of bytes for texts of hundreds of megabytes (large JSON
// replies). Small contents live on the heap; past a quarter of a megabyte
// the bytes move to their own memory mapping, which grows in place or is
// moved by the kernel without copying, and is backed by huge pages where
// the system allows, so writing a large text costs few page faults and no
// regrowth copies (a page fault costs about as much as writing a few
// kilobytes, and a reply of a megabyte took 256 of them). The mapping of the last large buffer is kept (its pages given
// back to the kernel on demand) for the next one.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tw {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& o) noexcept;
  ByteBuffer& operator=(ByteBuffer&& o) noexcept;
  // Copies copy the bytes (a reply kept by value in a callback, say).
  ByteBuffer(const ByteBuffer& o) {
    if (o.size_) append(o.data_, o.size_);
  }
  ByteBuffer& operator=(const ByteBuffer& o) {
    if (this != &o) {
      clear();
      if (o.size_) append(o.data_, o.size_);
    }
    return *this;
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  std::string str() const { return std::string(data_, size_); }

  void append(const char* p, std::size_t n) {
    // An empty view may carry a null pointer, which memcpy must never see.
    if (n == 0) return;
    if (n > cap_ - size_) grow(n);
    std::memcpy(data_ + size_, p, n);
    size_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) {
    if (size_ == cap_) grow(1);
    data_[size_++] = c;
  }
  ByteBuffer& operator+=(char c) {
    push_back(c);
    return *this;
  }
  ByteBuffer& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  // Drops the contents; keeps the memory for reuse.
  void clear() { size_ = 0; }
  // Cuts the contents to `n` bytes (n <= size()).
  void truncate(std::size_t n) { size_ = n; }
  // Room for at least `n` more bytes.
  void reserve_more(std::size_t n) {
    if (n > cap_ - size_) grow(n);
  }
  // Adds `n` bytes left for the caller to fill; returns where they start.
  char* append_uninitialized(std::size_t n) {
    if (n > cap_ - size_) grow(n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }

 private:
  void grow(std::size_t more);
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  bool mapped_ = false;
};

}  // namespace tw
