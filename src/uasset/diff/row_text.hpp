#pragma once
// Texts made for a side's rows (pin rows), kept in blocks that never move,
// so that a row's views stay valid as long as the blocks, and a text costs
// no heap allocation of its own nor the spare room of a growing string.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tw::uasset {

class RowText {
 public:
  // Room for one text of `n` bytes, written in pieces with `put`.
  void start(std::size_t n) {
    if (n > left_) {
      const std::size_t size = std::max(n, kBlockBytes);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    text_ = next_;
    size_ = 0;
    room_ = n;
  }
  void put(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), room_ - size_);
    if (n) std::memcpy(text_ + size_, piece.data(), n);
    size_ += n;
  }
  // The text written since `start`.
  std::string_view finish() {
    next_ += room_;
    left_ -= room_;
    return {text_, size_};
  }

 private:
  static constexpr std::size_t kBlockBytes = 64u << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  char* text_ = nullptr;
  std::size_t size_ = 0, room_ = 0;
};

}  // namespace tw::uasset
