/*
 * Clips the exports' ranges to the joined data, sorts them and sweeps from the first range's start
 * to the end, feeding each gap into one FNV-1a hash. Package and companion stay two separate
 * views: positions count through both, and the lambdas translate them at the join.
 */
#include "uasset/parser/inline_bulk.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "uasset/parser/fnv1a.hpp"

namespace tw::uasset {

namespace {

// The tag every package's data ends with, as it lies in the file.
constexpr std::string_view kPackageTagBytes = "\xC1\x83\x2A\x9E";

}  // namespace

std::optional<CompanionPayload> inline_bulk_payload(std::string_view package_bytes,
                                                    std::optional<std::string_view> companion_bytes,
                                                    const std::vector<PackageExport>& exports) {
  const std::string_view companion = companion_bytes.value_or(std::string_view());
  const std::uint64_t total = static_cast<std::uint64_t>(package_bytes.size()) + companion.size();
  // The covered ranges, clipped to the data; a forged size or offset
  // covers at most what is there.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  covered.reserve(exports.size());
  for (const PackageExport& e : exports) {
    if (e.serial_size <= 0 || e.serial_offset < 0) continue;
    const auto begin = static_cast<std::uint64_t>(e.serial_offset);
    if (begin >= total) continue;
    // Clipping to what is left bounds a size larger than the data: with 100 bytes in total, offset
    // 90 and size 50 give [90, 100).
    const std::uint64_t end = begin + std::min(static_cast<std::uint64_t>(e.serial_size), total - begin);
    covered.emplace_back(begin, end);
  }
  if (covered.empty()) return std::nullopt;
  std::sort(covered.begin(), covered.end());

  std::uint64_t end = total;
  const auto last_bytes = [&](std::uint64_t n) {
    std::string tail;
    for (std::uint64_t at = total - n; at < total; ++at)
      tail.push_back(at < package_bytes.size() ? package_bytes[at] : companion[at - package_bytes.size()]);
    return tail;
  };
  // The size test must come first, since total - n would wrap around on shorter data.
  if (total >= kPackageTagBytes.size() && last_bytes(kPackageTagBytes.size()) == kPackageTagBytes)
    end -= kPackageTagBytes.size();

  CompanionPayload payload{"inline", 0, 0};
  Fnv1a64 hash;
  // Hashes [from, to) of the joined data, across the join when it must.
  const auto add = [&](std::uint64_t from, std::uint64_t to) {
    if (from >= to) return;
    const std::uint64_t split = package_bytes.size();
    // With 100 package bytes, [90, 120) hashes the last 10 of them and then companion bytes [0,
    // 20).
    if (from < split) hash.update(package_bytes.substr(from, std::min(to, split) - from));
    if (to > split) {
      const std::uint64_t c_from = std::max(from, split) - split;
      hash.update(companion.substr(c_from, to - split - c_from));
    }
    payload.size += to - from;
  };
  std::uint64_t at = covered.front().first;
  for (const auto& [begin, stop] : covered) {
    add(at, std::min(begin, end));
    // The maximum keeps a nested range from moving the sweep back: [10, 20), [15, 18) and [30, 40)
    // with end 50 hash [20, 30) and [40, 50), 20 bytes.
    at = std::max(at, stop);
  }
  add(at, end);
  if (payload.size == 0) return std::nullopt;
  payload.hash = hash.value();
  return payload;
}

}  // namespace tw::uasset
