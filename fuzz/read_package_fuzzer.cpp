// libFuzzer entry: any bytes, read as a package on their own and, split at a
// point taken from the first byte, as a package and its uexp companion; each
// package that reads is then compared with nothing and with the other
// reading (flattening, pin rows, graph views and the reply's JSON). The
// read a summary makes, which keeps only its first rows, must agree with
// the whole read: the same outcome, the same first rows, the same count.
// Both reads are made again on threads, in shares of an export or more and
// table pieces of an entry or more, and as the bytes arrive (a few at a
// time from another thread), and must give the very same package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <string_view>

#include "support/package_description.hpp"
#include "uasset/diff/asset_comparison.hpp"
#include "uasset/diff/diff_json.hpp"
#include "uasset/parser/package_reader.hpp"

namespace {

void compare(std::optional<tw::uasset::UassetPackage> old_side, std::optional<tw::uasset::UassetPackage> new_side) {
  auto diff = tw::uasset::diff_packages(std::move(old_side), std::move(new_side), std::string("Asset"), true);
  (void)tw::uasset::uasset_diff_json(diff).dump();
}

void same_package(const tw::Result<tw::uasset::UassetPackage>& read,
                  const tw::Result<tw::uasset::UassetPackage>& one_thread) {
  if (read.ok() != one_thread.ok()) std::abort();
  if (!read.ok()) {
    if (read.error() != one_thread.error()) std::abort();
    return;
  }
  if (tw::test::described(*read) != tw::test::described(*one_thread)) std::abort();
}

// The read on threads, in shares and pieces as small as they come, and as
// the bytes arrive, against the read on one thread.
void check_read_on_threads(std::string_view bytes, std::size_t kept,
                           const tw::Result<tw::uasset::UassetPackage>& one_thread) {
  const tw::uasset::ReadThreads tiny{3, 1, 1};
  same_package(tw::uasset::read_joined_package(bytes, kept, tiny), one_thread);

  // Bytes not arrived yet read as none of the package's would.
  const auto buffer = std::make_unique<char[]>(bytes.size() + 1);
  std::memset(buffer.get(), 0xa5, bytes.size() + 1);
  tw::uasset::ArrivingBytes arriving(std::string_view(buffer.get(), bytes.size()));
  std::thread writer([&] {
    // Chunks of a size told by the bytes, so that they come in odd places.
    const std::size_t chunk = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes.back()) % 61;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = std::min(chunk, bytes.size() - at);
      std::memcpy(buffer.get() + at, bytes.data() + at, n);
      at += n;
      arriving.arrived(at);
    }
  });
  auto arrived = tw::uasset::read_arriving_package(arriving, kept, tiny);
  writer.join();
  same_package(arrived, one_thread);
}

// A few rows kept, so that most packages have rows left out.
void check_summary_read(std::string_view bytes, const tw::Result<tw::uasset::UassetPackage>& whole) {
  constexpr std::size_t kKept = 3;
  auto capped = tw::uasset::read_joined_package(bytes, kKept);
  check_read_on_threads(bytes, kKept, capped);
  if (capped.ok() != whole.ok()) std::abort();
  if (!whole.ok()) {
    if (capped.error() != whole.error()) std::abort();
    return;
  }
  const auto& all = whole->properties;
  const auto& kept = capped->properties;
  if (kept.size() + capped->rows_left_out != all.size()) std::abort();
  if (kept.size() < std::min(kKept, all.size())) std::abort();
  auto k = kept.begin();
  auto a = all.begin();
  for (std::size_t i = 0; i < std::min(kKept, all.size()); ++i, ++k, ++a)
    if (*k != *a) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = tw::uasset::read_package(bytes, std::nullopt);
  check_read_on_threads(bytes, tw::uasset::kAllRows, whole);
  check_summary_read(bytes, whole);
  std::optional<tw::uasset::UassetPackage> first;
  if (whole) first = std::move(*whole);
  if (first) compare(std::nullopt, first);
  if (size > 1) {
    const std::size_t split = 1 + (static_cast<std::size_t>(data[0]) * (size - 1)) / 255;
    auto parts = tw::uasset::read_package(bytes.substr(1, split - 1), bytes.substr(split));
    if (parts && first) compare(std::move(first), std::move(*parts));
  }
  return 0;
}
