#include "core/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

namespace tw {
namespace {

// libsodium's encoder, written independently of ours, as the reference.
std::string reference(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

TEST(Base64, KnownTexts) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [in, want] : rows) {
    EXPECT_EQ(base64_encode(in), want);
    ByteBuffer b;
    b += "x";
    append_base64(b, in);
    EXPECT_EQ(b.str(), "x" + want);
  }
}

// Every length modulo three, lengths around the encoder's block sizes and
// one past a mebibyte, appended after text already in the buffer: no line
// breaks, no stray terminator, nothing written past the text.
TEST(Base64, MatchesTheReferenceForAnyLength) {
  std::string bytes(1024 * 1024 + 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < 200; ++n) lengths.push_back(n);
  for (std::size_t n : {4095, 4096, 4097, 65535, 65536, 65537}) lengths.push_back(n);
  lengths.push_back(bytes.size());
  for (std::size_t n : lengths) {
    SCOPED_TRACE(n);
    std::string_view in(bytes.data(), n);
    std::string want = reference(in);
    ASSERT_EQ(base64_encode(in), want);
    ByteBuffer b;
    b += "[";
    append_base64(b, in);
    b += "]";
    ASSERT_EQ(b.str(), "[" + want + "]");
  }
}

// Pieces cut at every place modulo three, empty pieces, single bytes and
// pieces larger than a group: the same text as the whole encoded at once.
TEST(Base64, PiecesGiveTheTextOfTheWhole) {
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
  const std::vector<std::vector<std::size_t>> cuts = {
      {}, {0}, {1}, {2}, {3}, {1, 1, 1, 1}, {2, 0, 2, 0, 2}, {5, 7, 11}, {65536, 1}, {1, 65536}, {4096, 4097, 2},
  };
  for (std::size_t total : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8},
                            bytes.size()}) {
    for (const auto& pieces : cuts) {
      SCOPED_TRACE(::testing::Message() << total << " bytes, " << pieces.size() << " cuts");
      std::string_view rest(bytes.data(), total);
      ByteBuffer b;
      b += "[";
      Base64Appender enc(b);
      for (std::size_t n : pieces) {
        n = std::min(n, rest.size());
        enc.add(rest.substr(0, n));
        rest.remove_prefix(n);
      }
      enc.add(rest);
      enc.finish();
      b += "]";
      ASSERT_EQ(b.str(), "[" + reference(std::string_view(bytes.data(), total)) + "]");
    }
  }
}

}  // namespace
}  // namespace tw
