// libFuzzer entry: any bytes, read as a package on their own and, split at a
// point taken from the first byte, as a package and its uexp companion; each
// package that reads is then compared with nothing and with the other
// reading (flattening, pin rows, graph views and the reply's JSON). The
// read a summary makes, which keeps only its first rows, must agree with
// the whole read: the same outcome, the same first rows, the same count.
// Both reads are made again on threads, in shares of an export or more and
// table pieces of an entry or more, and must give the very same package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The read on threads, in shares and pieces as small as they come, against
// the read on one thread.
void check_read_on_threads(std::string_view bytes, std::size_t kept,
                           const tw::Result<tw::uasset::UassetPackage>& one_thread) {
  const tw::uasset::ReadThreads tiny{3, 1, 1};
  auto shared = tw::uasset::read_joined_package(bytes, kept, tiny);
  if (shared.ok() != one_thread.ok()) std::abort();
  if (!shared.ok()) {
    if (shared.error() != one_thread.error()) std::abort();
    return;
  }
  if (tw::test::described(*shared) != tw::test::described(*one_thread)) std::abort();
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
