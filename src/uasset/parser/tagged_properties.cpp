#include "uasset/parser/tagged_properties.hpp"

#include "uasset/parser/number_text.hpp"
#include "uasset/parser/property_values.hpp"

namespace tw::uasset {

namespace {

constexpr std::uint32_t kMaxTypeParams = 16;

// How many parameters a node at this depth keeps: the root's first two
// (array element, map key and value, struct name), their first (the struct
// of a struct element, key or value); nothing deeper is ever used.
std::uint32_t kept_params(unsigned depth) { return depth == 0 ? 2 : depth == 1 ? 1 : 0; }

// The parts of a type a tag uses, as views: the root (slot 0), its first
// two parameters (1, 2) and the first parameter of each of those (3, 4).
struct KeptTypeNode {
  std::string_view name;
  std::uint32_t param_count = 0;
  std::uint32_t kept = 0;  // how many of its parameters are kept
};
struct KeptTypeName {
  KeptTypeNode nodes[5];
};

// The slot of a kept node's i-th parameter, or -1 when it is not kept.
int child_slot(int slot, std::uint32_t i) {
  if (slot == 0) return 1 + static_cast<int>(i);
  if (slot == 1 || slot == 2) return 3 + (slot - 1);
  return -1;
}

// `slot` is -1 for a node only read and checked; `scratch` holds one string
// per slot for numbered names.
Status read_type_node(PackageCursor& c, const std::vector<std::string>& names, unsigned depth, unsigned& nodes,
                      KeptTypeName& kept, int slot, std::string* scratch) {
  if (depth >= kMaxNestingDepth) return fail("FPropertyTypeName nesting too deep");
  if (++nodes > kMaxTypeNameNodes) return fail("FPropertyTypeName has too many nodes");
  KeptTypeNode* keep = slot >= 0 ? &kept.nodes[slot] : nullptr;
  if (keep) {
    TW_TRY(keep->name, read_fname_view(c, names, scratch[slot]));
  } else {
    TW_CHECK(skip_fname(c, names));
  }
  TW_TRY(std::int32_t raw_count, c.read_i32());
  const std::uint32_t count = static_cast<std::uint32_t>(raw_count);
  if (count >= kMaxTypeParams + 1) return fail("implausible FPropertyTypeName inner count " + decimal(raw_count));
  const std::uint32_t keep_n = keep ? std::min(count, kept_params(depth)) : 0;
  if (keep) {
    keep->param_count = count;
    keep->kept = keep_n;
  }
  for (std::uint32_t i = 0; i < count; ++i)
    TW_CHECK(read_type_node(c, names, depth + 1, nodes, kept, i < keep_n ? child_slot(slot, i) : -1, scratch));
  return {};
}

Status read_kept_type_name(PackageCursor& c, const std::vector<std::string>& names, unsigned depth,
                           KeptTypeName& kept, std::string* scratch) {
  unsigned nodes = 0;
  return read_type_node(c, names, depth, nodes, kept, 0, scratch);
}

// The name of the root's i-th parameter; empty when it has none.
std::string_view param_name(const KeptTypeName& t, std::uint32_t i) {
  return i < t.nodes[0].kept ? t.nodes[1 + i].name : std::string_view();
}

// The name of the first parameter of the root's i-th parameter.
std::string_view param_param_name(const KeptTypeName& t, std::uint32_t i) {
  if (i >= t.nodes[0].kept || t.nodes[1 + i].kept == 0) return {};
  return t.nodes[3 + i].name;
}

Status read_legacy_tag(PackageCursor& c, const PackageContext& ctx, const std::string& path, PropertyTag& tag) {
  TW_TRY(tag.type_name, read_fname_view(c, ctx.tables().names, tag.slots[1]));
  tag.kind = property_kind(tag.type_name);
  TW_TRY(tag.size, c.read_i32());
  if (tag.size < 0) return fail("negative property size " + decimal(tag.size) + " for " + path);
  TW_TRY(tag.array_index, c.read_i32());
  using K = PropertyKind;
  const K t = tag.kind;
  if (t == K::Struct) {
    TW_TRY(tag.struct_name, read_fname_view(c, ctx.tables().names, tag.slots[2]));
    if (ctx.ue4_version >= 441) TW_CHECK(c.skip(16));
  } else if (t == K::Bool) {
    TW_TRY(std::uint8_t b, c.read_u8());
    tag.bool_value = b != 0;
  } else if (t == K::Byte || t == K::Enum) {
    TW_TRY(tag.enum_name, read_fname_view(c, ctx.tables().names, tag.slots[2]));
  } else if (t == K::Array || t == K::Set) {
    TW_TRY(tag.inner_type, read_fname_view(c, ctx.tables().names, tag.slots[2]));
  } else if (t == K::Map) {
    TW_TRY(tag.inner_type, read_fname_view(c, ctx.tables().names, tag.slots[2]));
    TW_TRY(tag.value_type, read_fname_view(c, ctx.tables().names, tag.slots[3]));
  }
  if (ctx.ue4_version >= 503) {
    TW_TRY(std::uint8_t has_guid, c.read_u8());
    if (has_guid != 0) TW_CHECK(c.skip(16));
  }
  return {};
}

Status read_typed_tag(PackageCursor& c, const PackageContext& ctx, const std::string& path, PropertyTag& tag) {
  KeptTypeName type;
  TW_CHECK(read_kept_type_name(c, ctx.tables().names, 0, type, tag.slots + 1));
  tag.type_name = type.nodes[0].name;
  tag.kind = property_kind(tag.type_name);
  TW_TRY(tag.size, c.read_i32());
  if (tag.size < 0) return fail("negative property size " + decimal(tag.size) + " for " + path);
  TW_TRY(std::uint8_t flags, c.read_u8());
  if (flags & 0x01) {
    TW_TRY(tag.array_index, c.read_i32());
  }
  if (flags & 0x02) TW_CHECK(c.skip(16));
  if (flags & 0x04) {
    TW_TRY(std::uint8_t extension, c.read_u8());
    (void)extension;
  }
  tag.bool_value = (flags & 0x10) != 0;
  // Set for a struct stored in its binary layout; for an array, for its
  // struct elements.
  const StructLayout layout = (flags & 0x08) ? StructLayout::Binary : StructLayout::Tagged;
  using K = PropertyKind;
  const K t = tag.kind;
  if (t == K::Struct) {
    tag.struct_name = param_name(type, 0);
    tag.struct_layout = layout;
  } else if (t == K::Byte || t == K::Enum) {
    tag.enum_name = param_name(type, 0);
  } else if (t == K::Array || t == K::Set) {
    tag.inner_type = param_name(type, 0);
    if (tag.inner_type == "StructProperty") tag.inner_struct_name = param_param_name(type, 0);
    if (t == K::Array && tag.inner_type == "StructProperty") tag.struct_layout = layout;
  } else if (t == K::Map) {
    tag.inner_type = param_name(type, 0);
    if (tag.inner_type == "StructProperty") tag.inner_struct_name = param_param_name(type, 0);
    if (type.nodes[0].kept >= 2) {
      tag.value_type = param_name(type, 1);
      if (tag.value_type == "StructProperty") tag.value_struct_name = param_param_name(type, 1);
    }
  }
  return {};
}

// The tags of one property in a row. The engine writes a fixed-size array
// as one tag per element, one after the other.
struct PropertyRun {
  std::string path;       // the property's own path
  std::size_t first = 0;  // its first entry
  bool fixed = false;     // an element other than index 0 was seen
};

// The property's entries from `first` on, which took its own path, become
// those of element 0, and the row marking the array is added. The new
// paths are charged as new text, so that renames nested level in level
// stay within the package's budget.
Status mark_fixed_array(const PackageContext& ctx, std::size_t first, const std::string& path,
                        std::string_view type_name, EntryList& entries) {
  constexpr std::string_view kFirst = "[0]";
  std::uint64_t renamed_bytes = 0;
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (entries[i].path.size() > kMaxPathBytes - kFirst.size()) return fail("property path too long");
    renamed_bytes += entries[i].path.size() + kFirst.size();
  }
  if (renamed_bytes > 0 && ctx.budget && !ctx.budget->charge(renamed_bytes)) return fail(kBudgetExceeded);
  for (std::size_t i = first; i < entries.size(); ++i) {
    std::string& p = entries[i].path;
    // Every row of a value starts with the value's path.
    if (p.compare(0, path.size(), path) == 0) p.insert(path.size(), kFirst);
  }
  std::string row;
  row.reserve(kFixedArrayRow.size() + type_name.size() + 1);
  row.append(kFixedArrayRow).append(type_name).push_back('>');
  return push_entry(ctx, path, std::move(row), entries);
}

}  // namespace

Result<PropertyTypeName> read_property_type_name(PackageCursor& c, const std::vector<std::string>& names,
                                                 unsigned depth) {
  KeptTypeName kept;
  std::string scratch[5];
  TW_CHECK(read_kept_type_name(c, names, depth, kept, scratch));
  auto node = [&](int slot) {
    PropertyTypeName t;
    t.name = std::string(kept.nodes[slot].name);
    t.param_count = kept.nodes[slot].param_count;
    return t;
  };
  PropertyTypeName root = node(0);
  for (std::uint32_t i = 0; i < kept.nodes[0].kept; ++i) {
    PropertyTypeName p = node(1 + static_cast<int>(i));
    if (kept.nodes[1 + i].kept != 0) p.params.push_back(node(3 + static_cast<int>(i)));
    root.params.push_back(std::move(p));
  }
  return root;
}

Status read_tagged_properties(PackageCursor& c, const PackageContext& ctx, const std::string& prefix,
                              EntryList& entries, unsigned depth) {
  if (depth >= kMaxNestingDepth) return fail("property nesting too deep");
  PropertyRun run;
  // One buffer for each kind of path, reused from tag to tag.
  std::string path;
  std::string element;
  for (;;) {
    if (entries.size() > kMaxEntriesPerList) return fail("property cap exceeded");
    if (ctx.budget && ctx.budget->exhausted()) return fail(kBudgetExceeded);
    PropertyTag tag;
    TW_TRY(tag.name, read_fname_view(c, ctx.tables().names, tag.slots[0]));
    const std::string_view name = tag.name;
    if (name == "None") return {};
    if (prefix.empty()) {
      if (name.size() > kMaxPathBytes) return fail("property path too long");
      path.assign(name);
    } else {
      // The cap as for prefix + "/" + name.
      if (name.size() + 1 > kMaxPathBytes || prefix.size() > kMaxPathBytes - (name.size() + 1))
        return fail("property path too long");
      path.assign(prefix);
      path.push_back('/');
      path.append(name);
    }
    if (ctx.ue5_version >= 1012) {
      TW_CHECK(read_typed_tag(c, ctx, path, tag));
    } else {
      TW_CHECK(read_legacy_tag(c, ctx, path, tag));
    }
    const bool same_property = !path.empty() && path == run.path;
    if (!same_property) {
      run.first = entries.size();
      run.fixed = false;
    }
    if (tag.array_index != 0 && !run.fixed) {
      TW_CHECK(mark_fixed_array(ctx, run.first, path, tag.type_name, entries));
      run.fixed = true;
    }
    if (run.fixed) {
      TW_CHECK(append_index_path(path, tag.array_index, element));
      TW_CHECK(decode_property_value(c, ctx, element, tag, static_cast<std::uint64_t>(tag.size), entries, depth));
    } else {
      TW_CHECK(decode_property_value(c, ctx, path, tag, static_cast<std::uint64_t>(tag.size), entries, depth));
    }
    if (!same_property) run.path.assign(path);
  }
}

}  // namespace tw::uasset
