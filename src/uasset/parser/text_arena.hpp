#pragma once
// The text and link arrays a package's graph records point into, kept in
// blocks that never move, so that a pin costs no heap allocation of its own.
// One arena belongs to one read; the package holds it, so its records stay
// valid for as long as the package does, whatever happens to the bytes read.

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw::uasset {

class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `s` that lives as long as the arena.
  std::string_view keep(std::string_view s) {
    if (s.empty()) return {};
    char* p = allocate_text(s.size());
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Room for n characters, to be written before the arena is used again.
  char* allocate_text(std::size_t n) { return static_cast<char*>(allocate(n, 1)); }

  // A copy of `items`; only for types that need no destructor.
  template <class T>
  std::span<T> keep_array(std::span<const T> items) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    T* p = static_cast<T*>(allocate(items.size() * sizeof(T), alignof(T)));
    std::memcpy(static_cast<void*>(p), items.data(), items.size() * sizeof(T));
    return {p, items.size()};
  }

  // A point to go back to: everything kept after it can be dropped at once.
  struct Mark {
    std::size_t blocks = 0;
    std::size_t used = 0;
  };
  Mark mark() const { return {blocks_.size(), used_}; }
  // Drops what was kept since `m`; views taken since then must not be used.
  void rewind(Mark m);

  // Bytes held in blocks.
  std::size_t capacity() const { return held_; }

  // Takes over the blocks of an arena filled beside this one (a share of a
  // package's exports read on another thread): views into them stay
  // valid, now for as long as this arena lives. Marks taken before are
  // not to be rewound to after.
  void adopt(TextArena&& other);

 private:
  void* allocate(std::size_t n, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at > blocks_.back().size || n > blocks_.back().size - at) {
      add_block(n);
      at = 0;
    }
    used_ = at + n;
    return blocks_.back().data.get() + at;
  }
  void add_block(std::size_t at_least);

  struct Block {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // bytes used in the last block
  std::size_t held_ = 0;
};

}  // namespace tw::uasset
