#include "core/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tw {
namespace {

// Grown in pieces of every kind past the heap's size and through the
// mappings' regrowth, the buffer holds exactly what was appended; moved,
// copied, cut and reused, it keeps holding it.
TEST(ByteBuffer, GrowingPastTheHeapKeepsEveryByte) {
  std::mt19937 rng(7);
  std::string want;
  ByteBuffer b;
  while (want.size() < (std::size_t{9} << 20)) {
    const std::size_t n = rng() % 3 == 0 ? rng() % 200000 : rng() % 300;
    std::string piece(n, '\0');
    for (auto& c : piece) c = static_cast<char>(rng());
    switch (rng() % 3) {
      case 0: b.append(piece); break;
      case 1: std::memcpy(b.append_uninitialized(n), piece.data(), n); break;
      default:
        for (char c : piece) b.push_back(c);
    }
    want += piece;
    ASSERT_EQ(b.size(), want.size());
  }
  EXPECT_TRUE(b.view() == want);

  ByteBuffer moved = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(moved.view() == want);
  ByteBuffer copy = moved;
  EXPECT_TRUE(copy.view() == want);

  // A released mapping serves the next large buffer: its old bytes never
  // show through.
  moved = ByteBuffer();
  ByteBuffer next;
  const std::string fill(std::size_t{5} << 20, 'z');
  next.append(std::string_view(fill).substr(0, 100));
  next.append(std::string_view(fill).substr(100));
  EXPECT_TRUE(next.view() == fill);
  next.truncate(3);
  next.append("abc");
  EXPECT_EQ(next.str(), "zzzabc");
  EXPECT_TRUE(copy.view() == want);
}

}  // namespace
}  // namespace tw
