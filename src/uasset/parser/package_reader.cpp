#include "uasset/parser/package_reader.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "core/side_by_side.hpp"

#include "uasset/parser/export_keys.hpp"
#include "uasset/parser/fnv1a.hpp"
#include "uasset/parser/graph_nodes.hpp"
#include "uasset/parser/graph_pin_exports.hpp"
#include "uasset/parser/graph_pins.hpp"
#include "uasset/parser/header_sections.hpp"
#include "uasset/parser/material_nodes.hpp"
#include "uasset/parser/number_text.hpp"
#include "uasset/parser/object_versions.hpp"
#include "uasset/parser/property_entries.hpp"
#include "uasset/parser/soft_object_paths.hpp"
#include "uasset/parser/run_merge_order.hpp"
#include "uasset/parser/tagged_properties.hpp"
#include "uasset/parser/transition_graphs.hpp"

namespace tw::uasset {

namespace {

constexpr std::uint32_t kPackageTag = 0x9E2A83C1u;
constexpr std::int32_t kMaxCustomVersions = 1000;
constexpr std::int32_t kMaxTableCount = 2'000'000;
constexpr std::size_t kMaxReserve = 65'536;
constexpr std::uint64_t kMinStride = 40;
constexpr std::uint64_t kMinStrideWithTemplate = 44;
constexpr std::uint64_t kMaxStride = 4096;

constexpr std::array<std::string_view, 12> kScriptDataClasses = {
    "BlueprintGeneratedClass",  "WidgetBlueprintGeneratedClass", "AnimBlueprintGeneratedClass",
    "LinkerPlaceholderClass",   "Function",                      "DelegateFunction",
    "SparseDelegateFunction",   "LinkerPlaceholderFunction",     "Enum",
    "UserDefinedEnum",          "ScriptStruct",                  "UserDefinedStruct"};

constexpr std::array<std::string_view, 14> kNativeDataClasses = {
    "AssetImportData",           "FbxAssetImportData",          "FbxMeshImportData",
    "FbxStaticMeshImportData",   "FbxSkeletalMeshImportData",   "FbxAnimSequenceImportData",
    "FbxTextureImportData",      "FbxSceneImportData",          "InterchangeAssetImportData",
    "CsvImportSettings",         "RigVM",                       "RigVMLink",
    "RigHierarchy",              "InterchangeTexture2DFactoryNode"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const std::string& name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

struct Summary {
  std::int32_t legacy = 0;
  std::int32_t ue4 = 0;
  std::int32_t ue5 = 0;
  std::int32_t licensee = 0;
  std::string localization_id;
  std::int32_t gatherable_text_count = 0, gatherable_text_offset = 0;
  std::int32_t name_count = 0, name_offset = 0;
  std::int32_t soft_path_count = 0, soft_path_offset = 0;
  std::int32_t export_count = 0, export_offset = 0;
  std::int32_t import_count = 0, import_offset = 0;
  std::int32_t depends_offset = 0;
  std::int32_t total_header_size = 0;
  std::uint64_t after_depends = 0;
  CustomVersions custom_versions;
  std::optional<std::uint32_t> flags;  // once read
};

bool filters_editor_data(const Summary& s) { return s.flags && (*s.flags & kPackageFilterEditorOnly) != 0; }

// Fills `s` as it reads, so a failure still tells what was read before it.
Status read_summary(std::string_view data, Summary& s) {
  PackageCursor c(data);
  TW_TRY(std::uint32_t tag, c.read_u32());
  if (tag != kPackageTag) return fail("not a .uasset package (bad magic)");
  TW_TRY(s.legacy, c.read_i32());
  if (s.legacy < -9 || s.legacy > -5) return fail("unsupported LegacyFileVersion " + decimal(s.legacy));
  TW_TRY(std::int32_t ue3, c.read_i32());
  (void)ue3;
  TW_TRY(s.ue4, c.read_i32());
  if (s.legacy == -9 || s.legacy == -8) {
    TW_TRY(s.ue5, c.read_i32());
  }
  TW_TRY(s.licensee, c.read_i32());
  if (s.legacy == -9) {
    TW_CHECK(c.skip(20));
    TW_TRY(s.total_header_size, c.read_i32());
  }
  TW_TRY(std::int32_t custom_count, c.read_i32());
  if (custom_count < 0 || custom_count > kMaxCustomVersions)
    return fail("implausible custom version count " + decimal(custom_count));
  // A cooked package saved without versions: its tables are laid out by
  // the engine build that cooked it, which the file does not say, and read
  // as an editor package they would only yield nothing.
  if (s.ue4 == 0 && s.ue5 == 0 && custom_count == 0) return fail(kUnversionedPackage);
  // Legacy -5 (like -3 and -4, refused above) follows each entry with the
  // version's name.
  TW_TRY(s.custom_versions, read_custom_versions(c, custom_count, s.legacy == -5));
  if (s.legacy >= -8) {
    TW_TRY(s.total_header_size, c.read_i32());
  }
  TW_TRY(std::string package_name, read_fstring(c));
  (void)package_name;
  TW_TRY(std::uint32_t flags, c.read_u32());
  s.flags = flags;
  TW_TRY(s.name_count, c.read_i32());
  TW_TRY(s.name_offset, c.read_i32());
  if (s.ue5 >= kUe5SoftObjectPathList) {
    TW_TRY(s.soft_path_count, c.read_i32());
    TW_TRY(s.soft_path_offset, c.read_i32());
  }
  // The engine writes the localisation id only into packages that keep
  // their editor data.
  if (s.ue4 >= 516 && !filters_editor_data(s)) {
    TW_TRY(s.localization_id, read_fstring(c));
  }
  if (s.ue4 >= 459) {
    TW_TRY(s.gatherable_text_count, c.read_i32());
    TW_TRY(s.gatherable_text_offset, c.read_i32());
  }
  TW_TRY(s.export_count, c.read_i32());
  TW_TRY(s.export_offset, c.read_i32());
  TW_TRY(s.import_count, c.read_i32());
  TW_TRY(s.import_offset, c.read_i32());
  // Legacy -8 spans UE5 1000 to 1015: these fields come by the UE5 version.
  if (s.ue5 >= kUe5CellTables) TW_CHECK(c.skip(16));  // cell export and import counts and offsets
  if (s.ue5 >= kUe5MetadataOffset) TW_CHECK(c.skip(4));
  TW_TRY(s.depends_offset, c.read_i32());
  s.after_depends = c.position();

  const std::pair<const char*, std::int32_t> counts[] = {{"name count", s.name_count},
                                                         {"export count", s.export_count},
                                                         {"import count", s.import_count},
                                                         {"soft object path count", s.soft_path_count}};
  for (const auto& [label, value] : counts)
    if (value < 0 || value > kMaxTableCount) return fail(std::string("implausible ") + label + " " + decimal(value));
  const std::pair<const char*, std::int32_t> offsets[] = {{"name offset", s.name_offset},
                                                          {"export offset", s.export_offset},
                                                          {"import offset", s.import_offset},
                                                          {"depends offset", s.depends_offset},
                                                          {"soft object path offset", s.soft_path_offset}};
  for (const auto& [label, value] : offsets)
    if (value < 0) return fail(std::string("negative ") + label + " " + decimal(value));
  return {};
}

Result<std::vector<std::string>> read_names(std::string_view data, const Summary& s) {
  std::vector<std::string> names;
  names.reserve(std::min<std::size_t>(static_cast<std::size_t>(s.name_count), kMaxReserve));
  PackageCursor c(data, data.size(), static_cast<std::uint64_t>(s.name_offset));
  for (std::int32_t i = 0; i < s.name_count; ++i) {
    auto name = read_fstring(c);
    if (!name) return fail("name table entry " + decimal(i) + ": " + name.error());
    names.push_back(std::move(*name));
    if (s.ue4 >= 504) TW_CHECK(c.skip(4));
  }
  return names;
}

Result<PackageImport> read_import(PackageCursor& c, const std::vector<std::string>& names, const Summary& s) {
  PackageImport imp;
  TW_TRY(imp.class_package, read_fname(c, names));
  TW_TRY(imp.class_name, read_fname(c, names));
  TW_TRY(imp.outer_index, c.read_i32());
  TW_TRY(imp.object_name, read_fname(c, names));
  // The import's package name is editor data too.
  if (s.ue4 >= 520 && !filters_editor_data(s)) TW_CHECK(skip_fname(c, names));
  if (s.ue5 >= 1003) {
    TW_TRY(std::int32_t optional, c.read_i32());
    (void)optional;
  }
  return imp;
}

Result<std::vector<PackageImport>> read_imports(std::string_view data, const std::vector<std::string>& names,
                                                const Summary& s) {
  std::vector<PackageImport> imports;
  imports.reserve(std::min<std::size_t>(static_cast<std::size_t>(s.import_count), kMaxReserve));
  PackageCursor c(data, data.size(), static_cast<std::uint64_t>(s.import_offset));
  for (std::int32_t i = 0; i < s.import_count; ++i) {
    auto imp = read_import(c, names, s);
    if (!imp) return fail("import table entry " + decimal(i) + ": " + imp.error());
    imports.push_back(std::move(*imp));
  }
  return imports;
}

Result<PackageExport> read_export(PackageCursor& c, const std::vector<std::string>& names, const Summary& s) {
  PackageExport e;
  TW_TRY(e.class_index, c.read_i32());
  TW_TRY(e.super_index, c.read_i32());
  if (s.ue4 >= kUe4TemplateIndexInExports) {
    TW_TRY(e.template_index, c.read_i32());
  }
  TW_TRY(e.outer_index, c.read_i32());
  TW_TRY(e.object_name, read_fname(c, names));
  TW_TRY(std::int32_t object_flags, c.read_i32());
  (void)object_flags;
  // Older packages wrote the serial size and offset as 32-bit integers:
  // read as 64-bit, every export's range would lie far outside the file.
  if (s.ue4 >= kUe4ExportSerialSizes64Bit) {
    TW_TRY(e.serial_size, c.read_i64());
    TW_TRY(e.serial_offset, c.read_i64());
  } else {
    TW_TRY(e.serial_size, c.read_i32());
    TW_TRY(e.serial_offset, c.read_i32());
  }
  return e;
}

// Entries [begin, end) of the export table into exports[begin, end): the
// text of the first that fails, none when all are read.
std::optional<std::string> read_export_entries(std::string_view data, const std::vector<std::string>& names,
                                               const Summary& s, std::uint64_t stride, std::uint64_t begin,
                                               std::uint64_t end, std::vector<PackageExport>& exports) {
  for (std::uint64_t i = begin; i < end; ++i) {
    // Both factors are bounded (2,000,000 and 4096), so this cannot wrap;
    // the check keeps that true should the bounds ever change.
    const std::uint64_t base = static_cast<std::uint64_t>(s.export_offset);
    if (i != 0 && stride > (UINT64_MAX - base) / i) return "export table overflow";
    PackageCursor c(data, data.size(), base + i * stride);
    auto e = read_export(c, names, s);
    if (!e) return "export table entry " + decimal(i) + ": " + e.error();
    e->table_fields = read_export_table_fields(data, base + i * stride, stride, s.ue4, s.ue5);
    exports[static_cast<std::size_t>(i)] = std::move(*e);
  }
  return std::nullopt;
}

// The class names of exports [begin, end), from the other entries' object
// names.
void name_export_classes(const std::vector<PackageImport>& imports, std::size_t begin, std::size_t end,
                         std::vector<PackageExport>& exports) {
  for (std::size_t k = begin; k < end; ++k) {
    PackageExport& e = exports[k];
    if (e.class_index < 0) {
      const std::uint64_t n = static_cast<std::uint64_t>(-static_cast<std::int64_t>(e.class_index)) - 1;
      e.class_name = n < imports.size() ? imports[static_cast<std::size_t>(n)].object_name
                                        : "import#" + decimal(e.class_index);
    } else if (e.class_index == 0) {
      e.class_name = "UObject/Class";
    } else {
      const std::uint64_t n = static_cast<std::uint64_t>(e.class_index) - 1;
      e.class_name = n < exports.size() ? exports[static_cast<std::size_t>(n)].object_name
                                        : "export#" + decimal(e.class_index);
    }
  }
}


Result<std::vector<PackageExport>> read_exports(std::string_view data, const std::vector<std::string>& names,
                                                const std::vector<PackageImport>& imports, const Summary& s,
                                                const ReadThreads& threads) {
  std::vector<PackageExport> exports;
  if (s.export_count == 0) return exports;
  if (s.depends_offset <= s.export_offset) return fail("export table: DependsOffset <= ExportOffset");
  const std::uint64_t count = static_cast<std::uint64_t>(s.export_count);
  const std::uint64_t stride =
      (static_cast<std::uint64_t>(s.depends_offset) - static_cast<std::uint64_t>(s.export_offset)) / count;
  const std::uint64_t min_stride = s.ue4 >= kUe4TemplateIndexInExports ? kMinStrideWithTemplate : kMinStride;
  if (stride > kMaxStride || stride < min_stride) return fail("implausible export table stride " + decimal(stride));
  // Room for every entry the bytes can hold (each a stride long): the
  // table may claim more than the file holds, and then the read fails at
  // the entry past the bytes, if not before.
  const auto export_offset = static_cast<std::uint64_t>(std::max<std::int32_t>(s.export_offset, 0));
  const std::uint64_t fit = export_offset < data.size() ? (data.size() - export_offset) / stride + 1 : 1;
  const std::uint64_t held = std::min(count, fit + 1);
  exports.resize(static_cast<std::size_t>(held));
  // A large table is read in consecutive pieces side by side; of entries
  // that fail, the first in the table is told, as reading in order tells it.
  const std::uint64_t most = std::max<std::size_t>(threads.threads, 1);
  const std::uint64_t per_piece = std::max<std::uint64_t>(threads.entries_per_piece, 1);
  const std::size_t pieces =
      count <= fit ? static_cast<std::size_t>(std::clamp<std::uint64_t>(count / per_piece, 1, most)) : 1;
  const auto piece_begin = [&](std::size_t k) { return held * k / pieces; };
  std::vector<std::optional<std::string>> failed(pieces);
  run_pieces(pieces, [&](std::size_t k) {
    failed[k] = read_export_entries(data, names, s, stride, piece_begin(k), piece_begin(k + 1), exports);
  });
  for (const std::optional<std::string>& f : failed)
    if (f) return fail(*f);
  run_pieces(pieces, [&](std::size_t k) {
    name_export_classes(imports, static_cast<std::size_t>(piece_begin(k)), static_cast<std::size_t>(piece_begin(k + 1)),
                        exports);
  });
  return exports;
}

// Bytes of export data that may be hashed and read in all. Real exports
// do not overlap, so their sizes add up to at most the data; forged ones
// could all name the same large range and multiply the work.
std::uint64_t export_data_budget_for(std::uint64_t data_size) { return (64ull << 20) + 2 * data_size; }

// Text held by a node's pins, charged to the package's text budget.
std::uint64_t pin_text_size(const std::vector<GraphPinRecord>& pins) {
  std::uint64_t n = 0;
  for (const auto& p : pins) {
    n += p.id.size() + p.name.size() + p.display_name.size() + p.category.size() + p.sub_category_object.size() +
         p.default_value.size();
    for (const auto& l : p.links) n += l.node.size() + l.pin.size();
  }
  return n;
}

// "<n> props, <read>/<size> serial bytes", written once at its size: every
// export read gets one.
std::string parsed_note(std::uint64_t props, std::uint64_t read, std::uint64_t size) {
  char text[96];
  char* p = text;
  const auto put = [&](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  p = std::to_chars(p, text + sizeof text, props).ptr;
  put(" props, ");
  p = std::to_chars(p, text + sizeof text, read).ptr;
  put("/");
  p = std::to_chars(p, text + sizeof text, size).ptr;
  put(" serial bytes");
  return std::string(text, p);
}

// Room for ordering each export's entries, reused from export to export.
struct OrderBuffers {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> scratch;
};

// Moves one export's entries into the rows as one run sorted by path. The
// order is stable, so of two entries on one path the later still wins.
void add_sorted_rows(PropertyRows::Builder& rows, EntryList& entries, OrderBuffers& buffers) {
  // Mostly in path order already: a property's nested rows follow it.
  run_merge_order_into(
      entries.size(), [&](std::size_t a, std::size_t b) { return entries[a].path < entries[b].path; },
      buffers.order, buffers.scratch);
  const std::vector<std::uint32_t>& order = buffers.order;
  if (!order.empty() && !rows.keeps(entries[order.front()].path)) {
    std::size_t distinct = 0;
    for (std::size_t k = 0; k < order.size(); ++k)
      if (k + 1 == order.size() || entries[order[k + 1]].path != entries[order[k]].path) ++distinct;
    rows.count_run(entries[order.front()].path, entries[order.back()].path, distinct);
    return;
  }
  rows.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    PropertyEntry& entry = entries[order[k]];
    if (k + 1 < order.size() && entries[order[k + 1]].path == entry.path) continue;
    rows.add(std::move(entry.path), std::move(entry.value));
  }
  rows.end_run();
}

// The size of an export's serial data when its range lies within the
// bytes; 0 when it is empty or does not.
std::uint64_t serial_size_in(const PackageExport& e, std::uint64_t len) {
  const bool valid_range = e.serial_size >= 1 && e.serial_offset >= 0 &&
                           static_cast<std::uint64_t>(e.serial_offset) <= len &&
                           static_cast<std::uint64_t>(e.serial_size) <= len - static_cast<std::uint64_t>(e.serial_offset);
  return valid_range ? static_cast<std::uint64_t>(e.serial_size) : 0;
}

// Of an export's bytes, those the comparison reads when its hash differs.
// They are kept in export order while the package's budget for them
// lasts (kComparedBytesBudget), after the exports are read.
struct BytesToKeep {
  std::uint64_t from = 0, size = 0;  // none when size is 0
};

void keep_compared_bytes(std::string_view data, const BytesToKeep& k, ExportInfo& info, std::uint64_t& keep_left) {
  if (k.size == 0 || k.size > keep_left) return;
  keep_left -= k.size;
  info.compared_bytes = std::string(data.substr(static_cast<std::size_t>(k.from), static_cast<std::size_t>(k.size)));
}

// Reads one export's data; `key` is the export's property key (its rows'
// path prefix). With `make_nodes`, a graph node export also yields its
// record in `node`, whether or not its property list was read whole;
// without, its pins are still read and charged to the text budget, so that
// every export reads as it would with them, then dropped.
ExportInfo read_export_data(std::string_view data, const PackageContext& ctx, const PackageExport& e,
                            const std::string& key, std::int32_t package_index, EntryList& entries,
                            std::uint64_t& work_left, std::optional<GraphNodeRecord>& node, PinIds& pin_ids,
                            std::optional<TransitionEnds>& transition, bool unversioned_properties,
                            BytesToKeep& to_keep, bool make_nodes) {
  ExportInfo info;
  auto keep = [&](std::uint64_t from, std::uint64_t n) { to_keep = {from, n}; };
  info.name = e.object_name;
  info.class_name = e.class_name;
  const std::uint64_t len = data.size();
  const std::uint64_t size = serial_size_in(e, len);
  const bool valid_range = size != 0;
  const std::uint64_t offset = valid_range ? static_cast<std::uint64_t>(e.serial_offset) : 0;
  const bool script = contains(kScriptDataClasses, e.class_name);
  const bool native = contains(kNativeDataClasses, e.class_name);
  if (valid_range) {
    if (size > work_left) {
      info.note = "export data budget exceeded";
      info.payload_only = script || native;
      info.data_unread = true;
      return info;
    }
    work_left -= size;
    info.serial_size = size;
  }
  // Only an export whose properties were not read is compared by its
  // bytes' hash; one that was is compared by its rows, and hashing every
  // export's bytes would cost a pass over the whole package.
  auto hash_serial = [&] {
    if (valid_range)
      info.serial_hash = fnv1a64(data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
  };
  // Data the table declares but the bytes do not hold (a split package
  // read without its companion, a truncated file) is unread, not empty.
  const bool out_of_file = !valid_range && e.serial_size >= 1;
  if (script || native) {
    info.note = out_of_file ? kSerialRangeOutOfFile
                : script    ? "script data (not tagged properties)"
                            : "custom native serialization";
    info.payload_only = true;
    info.data_unread = out_of_file;
    hash_serial();
    if (valid_range) keep(offset, size);
    return info;
  }
  if (!valid_range) {
    info.note = out_of_file ? kSerialRangeOutOfFile : "no serial data";
    info.data_unread = out_of_file;
    return info;
  }
  // Properties saved without tags are laid out by the class as the engine
  // build that cooked them knew it: read as tags they would be garbage.
  if (unversioned_properties) {
    info.note = "properties saved without tags (cooked package), not read";
    hash_serial();
    keep(offset, size);
    return info;
  }
  const std::uint64_t end = offset + size;
  PackageCursor c(data, end, offset);
  if (ctx.ue5_version >= 1011) (void)c.read_u8();
  Status read = read_tagged_properties(c, ctx, key, entries, 0);
  bool clean_pins = false;
  if (is_graph_node_class(e.class_name)) {
    if (make_nodes) node = node_record_from_properties(ctx, key, e.object_name, e.class_name, e.outer_index, entries);
    if (read && end - c.position() >= 8) {
      const TextArena::Mark before = ctx.arena->mark();
      PinsRead pins = read_node_pins_with_ids(data, c.position(), end, ctx, package_index, pin_ids);
      // Charged as if each link held its id's 32 digits, as it does until
      // the links are resolved.
      if (ctx.budget && !ctx.budget->charge(pin_text_size(pins.pins) + 32 * pin_ids.links.size())) {
        pins.pins.clear();
        pin_ids = PinIds{};
        pins.clean = false;
        ctx.arena->rewind(before);
      } else if (!make_nodes) {
        pins.pins.clear();
        pin_ids = PinIds{};
        ctx.arena->rewind(before);
      }
      if (node) node->pins = std::move(pins.pins);
      clean_pins = pins.clean;
    }
  }
  // A transition node's pins tell the states it joins, which name its
  // graphs; the node itself is no graph node, so its pins are not kept.
  if (make_nodes && e.class_name == kTransitionNodeClass && read && end - c.position() >= 8) {
    const TextArena::Mark before = ctx.arena->mark();
    PinIds ids;
    const PinsRead pins = read_node_pins_with_ids(data, c.position(), end, ctx, package_index, ids);
    transition = transition_ends(pins, ids);
    ctx.arena->rewind(before);
  }
  if (read) {
    info.parsed = true;
    info.note = parsed_note(entries.size(), c.position() - offset, size);
    const std::uint64_t tail = end - c.position();
    if (tail > 0 && !clean_pins) {
      info.native_tail_size = tail;
      info.native_tail_hash =
          fnv1a64(data.substr(static_cast<std::size_t>(c.position()), static_cast<std::size_t>(tail)));
      keep(c.position(), tail);
    }
  } else {
    info.note = read.error();
    hash_serial();
    keep(offset, size);
  }
  info.property_count = entries.size();
  return info;
}

// What every share of a package's exports reads from.
struct ExportsToRead {
  std::string_view data;
  const std::vector<PackageExport>& exports;
  const std::vector<std::string>& keys;  // by export
  bool unversioned_properties;
  bool all_rows;  // else only the rows kept are made, and no nodes
  // By export, written in place by the share reading it.
  ExportInfo* infos;
  BytesToKeep* to_keep;
  // Bytes still arriving, waited for export by export; none: all are in.
  const ArrivingBytes* arriving = nullptr;
};

// What a run of consecutive exports yields, in export order. Shares read
// side by side each write on cache lines of their own: threads writing to
// one line would wait on each other at every row.
struct alignas(64) ExportShare {
  explicit ExportShare(std::size_t kept_rows) : rows(kept_rows) {}

  std::vector<GraphNodeRecord> nodes;
  std::vector<PinIds> node_pin_ids;                // by node
  std::vector<std::size_t> node_exports;           // by node: its export
  std::vector<std::vector<std::string>> listed_pins;  // by node
  std::vector<PinExport> pin_exports;
  std::vector<std::pair<std::int32_t, TransitionEnds>> transitions;
  PropertyRows::Builder rows;
  // A share read beside others writes its texts and fingerprints here and
  // charges its own budget, and all the shares' together; the package takes
  // them over once all are read.
  struct alignas(64) Texts {
    Texts(std::uint64_t limit, std::atomic<std::uint64_t>* all) : budget(limit, all) {}
    TextBudget budget;
    TextArena arena;
    FingerprintedBytes fingerprints{FingerprintedBytes::Deferred{}};
  };
  std::unique_ptr<Texts> texts;
};

// Fewer bytes of export data than eight times this grow their rows by
// doubling, as few rows move little.
constexpr std::uint64_t kBytesToTellRows = 256u << 10;

// Reads exports [begin, end) into `share`, with `work_left` of the export
// data budget left at `begin`.
void read_share(const ExportsToRead& in, const PackageContext& ctx, std::size_t begin, std::size_t end,
                std::uint64_t work_left, ExportShare& share) {
  EntryList entries;
  OrderBuffers order_buffers;
  // The rows' room is told once from the first eighth of the bytes.
  const std::uint64_t len = in.data.size();
  std::uint64_t bytes = 0, bytes_read = 0;
  for (std::size_t i = begin; i < end; ++i) bytes += serial_size_in(in.exports[i], len);
  bool expected = !in.all_rows || bytes < kBytesToTellRows * 8;
  for (std::size_t i = begin; i < end; ++i) {
    if (!expected && bytes_read >= bytes / 8) {
      expected = true;
      const std::size_t rows = share.rows.added();
      share.rows.expect(static_cast<std::size_t>(static_cast<double>(rows) * static_cast<double>(bytes) /
                                                 static_cast<double>(bytes_read) * 1.25) + 1024);
    }
    const std::uint64_t size = serial_size_in(in.exports[i], len);
    bytes_read += size;
    // An export reads only its own range of the bytes.
    if (in.arriving && size != 0 &&
        !in.arriving->wait_for(static_cast<std::size_t>(static_cast<std::uint64_t>(in.exports[i].serial_offset) + size)))
      return;
    entries.clear();
    std::optional<GraphNodeRecord> node;
    PinIds pin_ids;
    std::optional<TransitionEnds> transition;
    // The export count is at most 2,000,000, so the index fits.
    const auto package_index = static_cast<std::int32_t>(i + 1);
    in.to_keep[i] = {};
    in.infos[i] = read_export_data(in.data, ctx, in.exports[i], in.keys[i], package_index, entries, work_left, node,
                                   pin_ids, transition, in.unversioned_properties, in.to_keep[i], in.all_rows);
    if (transition) share.transitions.emplace_back(package_index, std::move(*transition));
    if (node) {
      share.node_exports.push_back(i);
      share.listed_pins.push_back(listed_pin_exports(in.keys[i], entries));
      share.nodes.push_back(std::move(*node));
      share.node_pin_ids.push_back(std::move(pin_ids));
    } else if (in.all_rows && is_pin_export_class(in.exports[i].class_name) && !entries.empty()) {
      share.pin_exports.push_back(pin_export_from_properties(i, in.exports[i].object_name,
                                                             in.exports[i].outer_index, in.keys[i], entries));
    }
    add_sorted_rows(share.rows, entries, order_buffers);
  }
}

// The exports read in consecutive shares of about equal bytes on threads
// side by side; none (to be read on one thread) when the package is too
// small for that to pay, or when the shares' texts together pass the
// budget `text_limit`: which rows that leaves out follows from the order
// of all of them.
// The shares' texts together, on a line of its own: were the shares only
// each held to the budget, all of them could pass it as many times over.
struct alignas(64) SharesTexts {
  std::atomic<std::uint64_t> bytes{0};
};

std::vector<ExportShare> read_shares_beside(const ExportsToRead& in, const PackageContext& ctx, std::size_t kept_rows,
                                            const ReadThreads& threads, std::uint64_t text_limit,
                                            SharesTexts& together) {
  const std::uint64_t len = in.data.size();
  std::uint64_t total = 0;
  for (const PackageExport& e : in.exports) total += serial_size_in(e, len);
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(
      {threads.threads, total / std::max<std::uint64_t>(threads.bytes_per_share, 1), in.exports.size()}));
  if (n < 2) return {};
  // Where each share begins, and the export data budget left there, as
  // reading every export before it would leave it.
  std::vector<std::size_t> begins;
  std::vector<std::uint64_t> work_at;
  std::uint64_t work_left = export_data_budget_for(len), seen = 0;
  for (std::size_t i = 0; i < in.exports.size(); ++i) {
    if (begins.size() < n && seen >= total / n * begins.size()) {
      begins.push_back(i);
      work_at.push_back(work_left);
    }
    const std::uint64_t size = serial_size_in(in.exports[i], len);
    seen += size;
    if (size != 0 && size <= work_left) work_left -= size;
  }
  begins.push_back(in.exports.size());
  std::vector<ExportShare> shares;
  std::vector<PackageContext> contexts(begins.size() - 1);
  for (std::size_t k = 0; k + 1 < begins.size(); ++k) {
    ExportShare& share = shares.emplace_back(kept_rows);
    share.texts = std::make_unique<ExportShare::Texts>(text_limit, &together.bytes);
    PackageContext& c = contexts[k];
    c.tables_from = &ctx;
    c.ue4_version = ctx.ue4_version;
    c.ue5_version = ctx.ue5_version;
    c.budget = &share.texts->budget;
    c.arena = &share.texts->arena;
    c.fingerprinted = ctx.fingerprinted ? &share.texts->fingerprints : nullptr;
  }
  run_pieces(shares.size(), [&](std::size_t k) {
    read_share(in, contexts[k], begins[k], begins[k + 1], work_at[k], shares[k]);
  });
  std::uint64_t used = 0;
  for (const ExportShare& share : shares) {
    if (share.texts->budget.exhausted()) return {};
    used += share.texts->budget.used();
  }
  if (used > text_limit) return {};
  return shares;
}

}  // namespace

std::optional<std::uint32_t> package_flags(std::string_view package_bytes) {
  Summary s;
  (void)read_summary(package_bytes, s);
  return s.flags;
}

std::string export_key(const PackageExport& e) {
  std::string key;
  key.reserve(e.object_name.size() + e.class_name.size() + 2);
  key.append(e.object_name).append(1, '(').append(e.class_name).append(1, ')');
  return key;
}

std::uint64_t text_budget_for(std::uint64_t data_size) {
  // Real packages decode to roughly as much text as they hold; eight times
  // the bytes plus a floor leaves ample room.
  constexpr std::uint64_t kFloor = 64ull << 20;
  return kFloor + 8 * data_size;
}

Result<UassetPackage> read_package(std::string_view package_bytes, std::optional<std::string_view> companion_bytes) {
  if (!companion_bytes || companion_bytes->empty()) return read_joined_package(package_bytes);
  std::string joined;
  joined.reserve(package_bytes.size() + companion_bytes->size());
  joined.append(package_bytes);
  joined.append(*companion_bytes);
  return read_joined_package(joined);
}

namespace {

// The tables the exports are read by, from the header's bytes.
struct HeaderTables {
  std::vector<std::string> names;
  std::vector<PackageImport> imports;
  std::vector<SoftObjectPathEntry> soft_object_paths;
  std::vector<PackageExport> exports;
};

Result<HeaderTables> read_header_tables(std::string_view head, const Summary& s, const ReadThreads& threads) {
  HeaderTables t;
  TW_TRY(t.names, read_names(head, s));
  TW_TRY(t.imports, read_imports(head, t.names, s));
  TW_TRY(t.soft_object_paths,
         read_soft_object_path_list(head, static_cast<std::uint64_t>(s.soft_path_offset), s.soft_path_count, t.names,
                                    s.ue5));
  TW_TRY(t.exports, read_exports(head, t.names, t.imports, s, threads));
  return t;
}

// The summary's bytes looked at first while a package arrives: far more
// than any summary git's packages hold needs.
constexpr std::size_t kSummaryBytes = 64u << 10;

// The package of `data`; with `arriving`, of bytes that are still coming
// in there. Those are read as they arrive: the header's tables once the
// header is in, each export once its bytes are, everything else once all
// are. The package is the very one all the bytes give: a header whose
// tables do not read from its own bytes alone (one laid out past where it
// says it ends) is read again from all of them.
Result<UassetPackage> read_package_from(std::string_view data, std::size_t kept_rows, const ReadThreads& threads,
                                        const ArrivingBytes* arriving) {
  Summary s;
  std::string_view head = data;
  const auto once_all_in = [&]() -> Result<UassetPackage> {
    if (!arriving->wait_for(data.size())) return fail(kBytesStopped);
    return read_package_from(data, kept_rows, threads, nullptr);
  };
  if (arriving) {
    const std::size_t first = std::min(data.size(), kSummaryBytes);
    if (!arriving->wait_for(first)) return fail(kBytesStopped);
    if (!read_summary(data.substr(0, first), s)) return once_all_in();
    // The tables end at the header's end; the export table, at the
    // dependencies' offset.
    const std::uint64_t header_end = static_cast<std::uint64_t>(std::max({s.total_header_size, s.depends_offset, 0}));
    const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), header_end));
    if (!arriving->wait_for(head_size)) return fail(kBytesStopped);
    head = data.substr(0, head_size);
  } else {
    TW_CHECK(read_summary(data, s));
  }
  auto tables = read_header_tables(head, s, threads);
  if (!tables) {
    if (arriving) return once_all_in();
    return tables.err();
  }
  TextBudget budget(text_budget_for(data.size()));
  PackageContext ctx;
  ctx.names = std::move(tables->names);
  ctx.imports = std::move(tables->imports);
  ctx.soft_object_paths = std::move(tables->soft_object_paths);
  std::vector<PackageExport> exports = std::move(tables->exports);
  ctx.ue4_version = s.ue4;
  ctx.ue5_version = s.ue5;
  ctx.custom_versions = std::move(s.custom_versions);
  ctx.budget = &budget;
  UassetPackage pkg;
  ctx.fingerprinted = &pkg.fingerprinted;
  auto text = std::make_shared<TextArena>();
  ctx.arena = text.get();
  // Exports of one name and class get keys that stay apart, so that one's
  // rows never overwrite another's. A large table's are found beside the
  // copies of its names.
  std::vector<std::string> keys;
  const auto find_keys = [&] { keys = export_property_keys(exports, ctx.imports); };
  const auto keep_names = [&] {
    ctx.export_names.reserve(exports.size());
    for (const auto& e : exports) ctx.export_names.push_back(e.object_name);
    // The tables' names are kept once, so that pins and links name them
    // without a copy each.
    ctx.kept_names.reserve(ctx.names.size());
    for (const auto& n : ctx.names) ctx.kept_names.push_back(text->keep(n));
    ctx.kept_imports.reserve(ctx.imports.size());
    for (const auto& imp : ctx.imports) ctx.kept_imports.push_back(text->keep(imp.object_name));
    ctx.kept_exports.reserve(ctx.export_names.size());
    for (const auto& n : ctx.export_names) ctx.kept_exports.push_back(text->keep(n));
  };
  run_side_by_side_if(threads.threads > 1 && exports.size() >= threads.entries_per_piece, find_keys, keep_names);

  pkg.legacy_file_version = s.legacy;
  pkg.file_version_ue4 = s.ue4;
  pkg.file_version_ue5 = s.ue5;
  pkg.data_size = data.size();
  pkg.package_flags = s.flags.value_or(0);
  pkg.licensee_version = s.licensee;
  pkg.localization_id = std::move(s.localization_id);
  pkg.custom_versions = ctx.custom_versions.value_or(CustomVersions{});
  HeaderLayout layout{s.legacy, s.ue4, s.ue5, filters_editor_data(s), s.depends_offset, s.total_header_size,
                      s.after_depends};
  layout.gatherable_text_count = s.gatherable_text_count;
  layout.gatherable_text_offset = s.gatherable_text_offset;
  layout.table_offsets = {s.name_offset, s.import_offset, s.export_offset, s.soft_path_offset};
  HeaderSections sections = read_header_sections(head, layout);
  pkg.thumbnails = std::move(sections.thumbnails);
  pkg.asset_registry = std::move(sections.asset_registry);
  pkg.gatherable_text = std::move(sections.gatherable_text);
  pkg.saved_by_engine = std::move(sections.saved_by_engine);
  pkg.compatible_with_engine = std::move(sections.compatible_with_engine);
  const bool unversioned_properties = (pkg.package_flags & kPackageUnversionedProperties) != 0;
  pkg.text = text;
  pkg.export_infos.resize(exports.size());
  std::vector<BytesToKeep> to_keep(exports.size());
  const ExportsToRead to_read{data,          exports, keys, unversioned_properties, kept_rows == kAllRows,
                              pkg.export_infos.data(), to_keep.data(), arriving};
  SharesTexts shares_texts;
  std::vector<ExportShare> shares = read_shares_beside(to_read, ctx, kept_rows, threads, budget.limit(), shares_texts);
  if (shares.empty()) {
    // One share on this thread, with the package's own budget, arena and
    // fingerprints.
    shares.emplace_back(kept_rows);
    read_share(to_read, ctx, 0, exports.size(), export_data_budget_for(data.size()), shares.back());
  } else {
    for (ExportShare& share : shares) {
      text->adopt(std::move(share.texts->arena));
      share.texts->fingerprints.replay_into(pkg.fingerprinted);
    }
  }
  // What follows may read anywhere in the bytes.
  if (arriving && !arriving->wait_for(data.size())) return fail(kBytesStopped);
  // Nodes are named from rows: without all of them, none are made.
  const bool all_rows = to_read.all_rows;
  // Pins kept as exports of their own, given to their nodes once all are
  // read: a node may come after its pins in the table. Their fields are
  // copies of entries the text budget has already been charged for.
  std::vector<PinExport> pin_exports;
  std::vector<std::size_t> node_of_export;
  std::vector<std::vector<std::string>> listed_pins;
  // Beside each node, the raw ids its links are resolved by.
  std::vector<PinIds> node_pin_ids;
  std::unordered_map<std::int32_t, TransitionEnds> transition_ends_by_node;
  std::uint64_t keep_left = kComparedBytesBudget;
  std::vector<PropertyRows::Builder> share_rows;
  share_rows.reserve(shares.size());
  // The first share's lists become the package's, the others' are added
  // after them: no list is held twice.
  const auto add = [](auto& to, auto& from) {
    if (to.empty()) {
      to = std::move(from);
    } else {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
  };
  for (ExportShare& share : shares) {
    if (!share.nodes.empty() && node_of_export.empty()) node_of_export.assign(exports.size(), kNoNode);
    for (std::size_t k = 0; k < share.nodes.size(); ++k) node_of_export[share.node_exports[k]] = pkg.nodes.size() + k;
    add(pkg.nodes, share.nodes);
    add(node_pin_ids, share.node_pin_ids);
    add(listed_pins, share.listed_pins);
    add(pin_exports, share.pin_exports);
    for (auto& [index, ends] : share.transitions) transition_ends_by_node.emplace(index, std::move(ends));
    share_rows.push_back(std::move(share.rows));
    share = ExportShare(kept_rows);
  }
  for (std::size_t i = 0; i < exports.size(); ++i) keep_compared_bytes(data, to_keep[i], pkg.export_infos[i], keep_left);
  PropertyRows::Builder rows = PropertyRows::Builder::join(share_rows);
  std::optional<PropertyRows> first_rows = std::move(rows).finish_first(pkg.rows_left_out);
  // Exports whose rows fall among another's (a forged name): which rows
  // come first is told only by all of them.
  if (!first_rows) return read_package_from(data, kAllRows, threads, nullptr);
  pkg.properties = std::move(*first_rows);
  if (!pkg.nodes.empty()) {
    resolve_pin_links_by_id(pkg.nodes, node_pin_ids, *text);
    node_of_export.resize(exports.size(), kNoNode);
    // The state machine nodes that own pin exports take their pins beside
    // the graph nodes, so that wires between the two resolve, then are set
    // apart from them, in export order as the comparison keys records.
    const std::size_t graph_nodes = pkg.nodes.size();
    std::vector<std::size_t> owners;
    for (const PinExport& p : pin_exports) {
      if (p.outer_index < 1 || static_cast<std::size_t>(p.outer_index) > exports.size()) continue;
      const auto at = static_cast<std::size_t>(p.outer_index) - 1;
      if (node_of_export[at] == kNoNode && is_state_machine_node_class(exports[at].class_name)) owners.push_back(at);
    }
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    for (const std::size_t at : owners) {
      node_of_export[at] = pkg.nodes.size();
      GraphNodeRecord owner;
      owner.name = exports[at].object_name;
      owner.class_name = exports[at].class_name;
      owner.graph_index = exports[at].outer_index;
      pkg.nodes.push_back(std::move(owner));
    }
    for (std::size_t e : attach_pin_exports(pkg.nodes, node_of_export, listed_pins, pin_exports, *text))
      pkg.export_infos[e].pin_of_node = true;
    add_transition_ends_from_pin_exports(pin_exports, exports, transition_ends_by_node);
    pkg.pin_owners.assign(std::make_move_iterator(pkg.nodes.begin() + static_cast<std::ptrdiff_t>(graph_nodes)),
                          std::make_move_iterator(pkg.nodes.end()));
    pkg.nodes.resize(graph_nodes);
    name_transition_graphs(pkg.nodes, exports, keys, pkg.properties, transition_ends_by_node);
  } else if (all_rows) {
    pkg.nodes = build_material_nodes(exports, keys, pkg.properties, *text);
  }
  pkg.imports = std::move(ctx.imports);
  pkg.names = std::move(ctx.names);
  pkg.exports = std::move(exports);
  return pkg;
}

}  // namespace

Result<UassetPackage> read_joined_package(std::string_view data, std::size_t kept_rows, const ReadThreads& threads) {
  return read_package_from(data, kept_rows, threads, nullptr);
}

Result<UassetPackage> read_arriving_package(const ArrivingBytes& bytes, std::size_t kept_rows,
                                            const ReadThreads& threads) {
  return read_package_from(bytes.all(), kept_rows, threads, &bytes);
}

}  // namespace tw::uasset
