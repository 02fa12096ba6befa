#include "uasset/parser/export_table_fields.hpp"

#include <cstring>

namespace tw::uasset {
namespace {

constexpr std::int32_t kUe4LoadForEditorGame = 365;
constexpr std::int32_t kUe4CookedAssetsInEditor = 485;
constexpr std::int32_t kUe4TemplateIndex = 508;
constexpr std::int32_t kUe4SerialSizes64Bit = 511;
constexpr std::int32_t kUe5OptionalResources = 1003;
constexpr std::int32_t kUe5NoExportPackageGuid = 1005;
constexpr std::int32_t kUe5ExportIsInherited = 1006;

// Reads little-endian values within [at, end) of `data`; once a read would
// pass the end, every later one fails too.
class EntryReader {
 public:
  EntryReader(std::string_view data, std::uint64_t at, std::uint64_t end) : data_(data), at_(at), end_(end) {}
  bool ok() const { return ok_; }
  void skip(std::uint64_t n) { (void)take(n); }
  std::int32_t i32() {
    std::uint32_t v = u32();
    std::int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
  }
  std::uint32_t u32() {
    const char* p = take(4);
    if (!p) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
  }
  std::array<std::uint8_t, 16> guid() {
    std::array<std::uint8_t, 16> g{};
    if (const char* p = take(16)) std::memcpy(g.data(), p, g.size());
    return g;
  }

 private:
  const char* take(std::uint64_t n) {
    if (!ok_ || n > end_ - at_) {
      ok_ = false;
      return nullptr;
    }
    const char* p = data_.data() + at_;
    at_ += n;
    return p;
  }
  std::string_view data_;
  std::uint64_t at_, end_;
  bool ok_ = true;
};

}  // namespace

std::optional<ExportTableFields> read_export_table_fields(std::string_view data, std::uint64_t entry,
                                                          std::uint64_t stride, std::int32_t ue4, std::int32_t ue5) {
  if (entry > data.size() || stride > data.size() - entry) return std::nullopt;
  EntryReader r(data, entry, entry + stride);
  ExportTableFields f;
  // Class, super, the template (from 508), outer and object name.
  r.skip(ue4 >= kUe4TemplateIndex ? 24 : 20);
  f.object_flags = r.u32();
  r.skip(ue4 >= kUe4SerialSizes64Bit ? 16 : 8);
  f.forced_export = r.i32();
  f.not_for_client = r.i32();
  f.not_for_server = r.i32();
  if (ue5 < kUe5NoExportPackageGuid) f.package_guid = r.guid();
  if (ue5 >= kUe5ExportIsInherited) f.is_inherited_instance = r.i32();
  f.package_flags = r.u32();
  if (ue4 >= kUe4LoadForEditorGame) f.not_always_loaded_for_editor_game = r.i32();
  if (ue4 >= kUe4CookedAssetsInEditor) f.is_asset = r.i32();
  if (ue5 >= kUe5OptionalResources) f.generate_public_hash = r.i32();
  if (!r.ok()) return std::nullopt;
  return f;
}

}  // namespace tw::uasset
