// libFuzzer entry: any bytes, read as a package on their own and, split at a
// point taken from the first byte, as a package and its uexp companion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "uasset/parser/package_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = tw::uasset::read_package(bytes, std::nullopt);
  (void)whole;
  if (size > 1) {
    const std::size_t split = 1 + (static_cast<std::size_t>(data[0]) * (size - 1)) / 255;
    auto parts = tw::uasset::read_package(bytes.substr(1, split - 1), bytes.substr(split));
    (void)parts;
  }
  return 0;
}
