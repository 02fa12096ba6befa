/*
 * Assembles package files byte by byte for a chosen set of versions, including ones whose counts,
 * sizes or offsets don't fit their data. ByteWriter appends little-endian values and strings;
 * property streams and pin blocks are built on it, and their bytes become the export data that
 * PackageBuilder places behind a header and its tables. Names are stored as indexes into a
 * NameTable, so whatever uses a name has to be written before build() lays out that table. Counts
 * and offsets not yet known go out as 0 and are patched at the end.
 */
#include "package_writer.hpp"

#include <bit>
#include <iterator>
#include <tuple>
#include <utf8.h>

namespace tw::test {

// Adds the name at the end on first use and returns the same index from then on. Nothing is moved,
// so indexes already written stay right: asking a new table for None, Health and None gives 0, 1
// and 0.
std::int32_t NameTable::index(const std::string& name) {
  auto it = lookup_.find(name);
  if (it != lookup_.end()) return it->second;
  const auto i = static_cast<std::int32_t>(names_.size());
  names_.push_back(name);
  lookup_.emplace(name, i);
  return i;
}

ByteWriter& ByteWriter::u8(std::uint8_t v) {
  bytes_.push_back(static_cast<char>(v));
  return *this;
}
ByteWriter& ByteWriter::u16(std::uint16_t v) {
  // Shifting sends the low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
  for (int i = 0; i < 2; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
ByteWriter& ByteWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
ByteWriter& ByteWriter::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
// Floats are written as their bit pattern: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
ByteWriter& ByteWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
ByteWriter& ByteWriter::f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
ByteWriter& ByteWriter::raw(std::string_view b) {
  bytes_.append(b);
  return *this;
}

// The length counts the terminating NUL, so Test is written as 5, its four letters and a 0. An
// empty string is the length 0 alone, without a NUL.
ByteWriter& ByteWriter::ascii(std::string_view s) {
  if (s.empty()) return i32(0);
  i32(static_cast<std::int32_t>(s.size() + 1));
  raw(s);
  return u8(0);
}

// A negative length marks UTF-16 and counts code units with the terminator, not characters: one
// accented letter gives -2, while a character that needs a surrogate pair gives -3. Invalid UTF-8
// makes the conversion throw.
ByteWriter& ByteWriter::utf16(std::string_view s) {
  std::u16string units;
  utf8::utf8to16(s.begin(), s.end(), std::back_inserter(units));
  i32(-static_cast<std::int32_t>(units.size() + 1));
  for (char16_t u : units) u16(static_cast<std::uint16_t>(u));
  return u16(0);
}

ByteWriter& ByteWriter::fstring(std::string_view s) {
  // One byte outside ASCII sends the whole string as UTF-16. The loop variable has to be unsigned,
  // since a signed char would never reach 0x80.
  for (unsigned char ch : s)
    if (ch >= 0x80) return utf16(s);
  return ascii(s);
}

// Needs a writer that was given a name table; a name not yet in it is added. fname_raw() writes
// the index unchecked, so it can also refer to a name that doesn't exist.
ByteWriter& ByteWriter::fname(const std::string& name, std::int32_t number) {
  return fname_raw(names_->index(name), number);
}

ByteWriter& ByteWriter::fname_raw(std::int32_t index, std::int32_t number) {
  i32(index);
  return i32(number);
}

// The source text is the first parameter but is written last, after namespace and key.
ByteWriter& ByteWriter::text_base(std::string_view source, std::string_view ns, std::string_view key) {
  i32(0);
  u8(0);
  fstring(ns);
  fstring(key);
  return fstring(source);
}

ByteWriter& ByteWriter::text_none(std::optional<std::string> invariant) {
  i32(0);
  u8(0xFF);
  // The number says whether a string follows: 0 ends the text here, 1 comes before the invariant
  // string.
  if (!invariant) return i32(0);
  i32(1);
  return fstring(*invariant);
}

// Overwrites four bytes that must already be there; the buffer doesn't grow. The cast to unsigned
// lets a negative value be shifted as plain bits.
void ByteWriter::patch_i32(std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

void ByteWriter::patch_i64(std::size_t at, std::int64_t v) {
  for (int i = 0; i < 8; ++i) bytes_[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
}

TypeDesc type(std::string name, std::vector<TypeDesc> params) { return TypeDesc{std::move(name), std::move(params)}; }
TypeDesc struct_type(const std::string& struct_name) { return type("StructProperty", {type(struct_name)}); }
TypeDesc array_of(TypeDesc inner) { return type("ArrayProperty", {std::move(inner)}); }
TypeDesc map_of(TypeDesc key, TypeDesc value) { return type("MapProperty", {std::move(key), std::move(value)}); }

// Writes the type tree from the top down: a name, the number of its parameters, then each
// parameter in the same way. An array of IntProperty becomes ArrayProperty, 1, IntProperty, 0.
void PropertyStream::write_type_name(const TypeDesc& t) {
  w_.fname(t.name);
  w_.i32(static_cast<std::int32_t>(t.params.size()));
  for (const auto& p : t.params) write_type_name(p);
}

// Writes everything that stands before a property's value. From UE5 version 1012 on that is the
// full type tree, the size and a flags byte; older tags have fixed fields followed by extras that
// depend on the type.
void PropertyStream::write_tag(const std::string& name, const TypeDesc& t, std::int32_t size,
                               const TagOptions& options) {
  const bool bool_value = options.bool_value;
  w_.fname(name, options.name_number);
  if (v_.ue5 >= 1012) {
    write_type_name(t);
    w_.i32(size);
    const bool holds_struct =
        t.name == "StructProperty" || (t.name == "ArrayProperty" && !t.params.empty() &&
                                       t.params[0].name == "StructProperty");
    // In this form a bool's value and the presence of an array index are bits: a true bool at
    // index 2 gives 0x11, followed by the 2. At index 0 neither the bit nor the index is written.
    std::uint8_t flags = bool_value ? 0x10 : 0x00;
    if (options.array_index != 0) flags |= 0x01;
    if (holds_struct && options.binary_struct) flags |= 0x08;
    w_.u8(flags);
    if (options.array_index != 0) w_.i32(options.array_index);
    return;
  }
  w_.fname(t.name);
  w_.i32(size);
  w_.i32(options.array_index);
  // A type given without its parameters gets None in their place, so the tag keeps its full set of
  // fields.
  auto param = [&](std::size_t i) { return i < t.params.size() ? t.params[i].name : std::string("None"); };
  if (t.name == "StructProperty") {
    w_.fname(param(0));
    if (v_.ue4 >= 441) w_.zeros(16);
  } else if (t.name == "BoolProperty") {
    // The value of a bool is held in the tag itself, not in the bytes behind it.
    w_.u8(bool_value ? 1 : 0);
  } else if (t.name == "ByteProperty" || t.name == "EnumProperty") {
    w_.fname(param(0));
  } else if (t.name == "ArrayProperty" || t.name == "SetProperty") {
    // Only the outermost name of the element type is written here: an array of structs says
    // StructProperty, and the struct's own name is lost in this form.
    w_.fname(param(0));
  } else if (t.name == "MapProperty") {
    w_.fname(param(0));
    w_.fname(param(1));
  }
  if (v_.ue4 >= 503) w_.u8(0);
}

PropertyStream& PropertyStream::prop(const std::string& name, const TypeDesc& t, std::string_view value,
                                     bool bool_value, std::int32_t name_number) {
  TagOptions options;
  options.bool_value = bool_value;
  options.name_number = name_number;
  return prop(name, t, value, options);
}

PropertyStream& PropertyStream::prop(const std::string& name, const TypeDesc& t, std::string_view value,
                                     const TagOptions& options) {
  // The size comes from the value itself, so the tag and the bytes behind it agree.
  write_tag(name, t, static_cast<std::int32_t>(value.size()), options);
  w_.raw(value);
  return *this;
}

// Writes a tag without a value. The size is taken as given, so it can differ from what is then
// added with raw().
PropertyStream& PropertyStream::tag_with_size(const std::string& name, const TypeDesc& t, std::int32_t size) {
  write_tag(name, t, size, TagOptions{});
  return *this;
}

// The name None where the next tag would start ends the property list.
PropertyStream& PropertyStream::none() {
  w_.fname("None");
  return *this;
}

PropertyStream& PropertyStream::raw(std::string_view bytes) {
  w_.raw(bytes);
  return *this;
}

// Returns the reference other tables use for this import: -1 for the first, -2 for the second.
// Exports count up from 1, so the sign tells the two apart.
std::int32_t PackageBuilder::add_import(const std::string& class_package, const std::string& class_name,
                                        const std::string& object_name) {
  names_.index(class_package);
  names_.index(class_name);
  names_.index(object_name);
  imports_.push_back({class_package, class_name, object_name});
  return -static_cast<std::int32_t>(imports_.size());
}

std::int32_t PackageBuilder::add_export(std::int32_t class_index, const std::string& object_name, std::string serial,
                                        std::int32_t outer_index) {
  names_.index(object_name);
  // From version 1011 on a zero byte goes ahead of the export's data. Adding it here, before
  // build() runs, makes the export's size and all later offsets include it.
  if (v_.ue5 >= 1011) serial.insert(serial.begin(), '\0');
  exports_.push_back({class_index, outer_index, object_name, std::move(serial), std::nullopt});
  return static_cast<std::int32_t>(exports_.size());
}

// Adds a table entry with exactly this size and offset. It brings no data, and build() doesn't
// move the exports after it.
std::int32_t PackageBuilder::add_export_raw(std::int32_t class_index, const std::string& object_name,
                                            std::int64_t size, std::int64_t offset) {
  names_.index(object_name);
  exports_.push_back({class_index, 0, object_name, std::string(), std::make_pair(size, offset)});
  return static_cast<std::int32_t>(exports_.size());
}

// Lays out the header, names, soft object paths, gatherable text, imports, exports, optional
// header sections and then the export data. Each position that is patched later is remembered as
// the header is written, because which fields exist, and so where they stand, depends on the
// versions.
BuiltPackage PackageBuilder::build() {
  names_.index("None");
  names_.index("/Script/CoreUObject");
  BuiltPackage out;
  ByteWriter w(&names_);
  w.u32(0x9E2A83C1u);
  w.i32(v_.legacy);
  w.i32(864);  // legacy UE3 version
  w.i32(v_.ue4);
  if (v_.legacy == -8 || v_.legacy == -9) w.i32(v_.ue5);
  w.i32(licensee);
  std::size_t header_size_at = 0;
  // Legacy -9 has the header size ahead of the custom versions, the others from -8 up have it
  // behind them; header_size_at keeps whichever place was used.
  if (v_.legacy == -9) {
    w.zeros(20);
    header_size_at = w.size();
    w.i32(0);
  }
  // The count covers both loops below: two table entries and custom_versions of 3 give 5.
  w.i32(static_cast<std::int32_t>(custom_version_table.size()) + custom_versions);
  // Legacy -5 and the refused -4 and -3 name each version.
  const bool named = v_.legacy >= -5 && v_.legacy <= -3;
  std::size_t at = 0;
  // Both loops share this counter, so names carry on across them: after two table entries the
  // first blank one is entry 2, called Version2 unless a name was supplied for it.
  const auto name_entry = [&] {
    if (named)
      w.fstring(at < custom_version_names.size() ? custom_version_names[at] : "Version" + std::to_string(at));
    ++at;
  };
  for (const auto& entry : custom_version_table) {
    for (std::uint32_t word : entry.key) w.u32(word);
    w.i32(entry.version);
    name_entry();
  }
  for (std::int32_t i = 0; i < custom_versions; ++i) {
    // 16 bytes of key and 4 of version, all zero.
    w.zeros(20);
    name_entry();
  }
  if (v_.legacy >= -8) {
    header_size_at = w.size();
    w.i32(0);  // total header size
  }
  w.ascii(package_name);
  w.u32(package_flags);
  // A package saved without its editor data has no localisation id and no
  // package names in its imports.
  const bool filtered = (package_flags & kFilterEditorOnly) != 0;
  out.name_count_at = w.size();
  w.i32(0);
  const std::size_t name_offset_at = w.size();
  w.i32(0);
  std::size_t soft_path_offset_at = 0;
  if (v_.ue5 >= 1008) {
    out.soft_path_count_at = w.size();
    // size() is read before the two zeros are written, so the offset field lies 4 bytes further on
    // than the count.
    soft_path_offset_at = w.size() + 4;
    w.i32(0).i32(0);
  }
  if (v_.ue4 >= 516 && !filtered) w.ascii("");
  // Staying 0 means this version has no such fields; the gatherable text is then left out of the
  // file below.
  std::size_t gatherable_text_at = 0;
  if (v_.ue4 >= 459) {
    gatherable_text_at = w.size();
    w.i32(0).i32(0);
  }
  out.export_count_at = w.size();
  w.i32(0);
  const std::size_t export_offset_at = w.size();
  w.i32(0);
  out.import_count_at = w.size();
  w.i32(0);
  const std::size_t import_offset_at = w.size();
  w.i32(0);
  if (v_.ue5 >= 1015) w.zeros(16);  // cell export and import tables
  if (v_.ue5 >= 1014) w.i32(0);     // metadata offset
  out.depends_offset_at = w.size();
  w.i32(0);
  std::size_t thumbnail_table_at = 0, asset_registry_at = 0;
  if (header_sections) {
    if (v_.ue4 >= 384) w.zeros(8);  // soft package references
    if (v_.ue4 >= 510) w.zeros(4);  // searchable names
    thumbnail_table_at = w.size();
    w.i32(0);
    if (v_.ue5 < 1016) w.zeros(16);  // the package's guid
    // Versions 518 and 519 have 32 bytes here, later ones 16, and a filtered package has none.
    if (!filtered && v_.ue4 >= 518) w.zeros(v_.ue4 < 520 ? 32 : 16);
    w.i32(0);  // generations
    const auto engine_version = [&] {
      w.u16(engine.major).u16(engine.minor).u16(engine.patch).u32(engine.changelist).ascii(engine.branch);
    };
    if (v_.ue4 >= 336) engine_version();
    else w.u32(engine.changelist);
    if (v_.ue4 >= 444) engine_version();
    w.u32(0).i32(0).u32(0).i32(0);  // compression, chunks, package source, packages to cook
    if (v_.legacy > -7) w.i32(0);   // texture allocations
    asset_registry_at = w.size();
    w.i32(0).i64(0);  // and the bulk data start
  }

  // Names may still be added by the tables below: they are written last into
  // their own buffer, so write the tables first and lay them out after.
  ByteWriter imports(&names_);
  for (const auto& imp : imports_) {
    imports.fname(imp.class_package).fname(imp.class_name).i32(0).fname(imp.object_name);
    if (v_.ue4 >= 520 && !filtered) imports.fname("/Script/CoreUObject");
    if (v_.ue5 >= 1003) imports.i32(0);
  }
  // From version 511 on an entry fills its 44 bytes: 28 up to the size, then two 64-bit values.
  // The older entries written below come out shorter and are padded with zeros to this width.
  const std::size_t entry_size = v_.ue4 >= 508 ? 44 : 40;
  const std::size_t stride_used = stride ? stride : entry_size;
  out.stride = stride_used;

  ByteWriter soft_paths(&names_);
  for (const auto& p : soft_object_paths) {
    soft_paths.fname(p.package).fname(p.asset);
    // From version 1017 on a sub path that isn't empty has no terminator: abc is written as 3 and
    // three bytes, where fstring() would write 4 and add a NUL.
    if (v_.ue5 >= 1017 && !p.sub_path.empty())
      soft_paths.i32(static_cast<std::int32_t>(p.sub_path.size())).raw(p.sub_path);
    else
      soft_paths.fstring(p.sub_path);
  }

  ByteWriter names(&names_);
  for (const auto& n : names_.names()) {
    names.fstring(n);
    if (v_.ue4 >= 504) names.u32(0);
  }
  out.name_table_at = w.size();
  w.raw(names.bytes());
  out.soft_path_list_at = w.size();
  w.raw(soft_paths.bytes());
  if (!gatherable_text.empty() && gatherable_text_at != 0) {
    w.patch_i32(gatherable_text_at, 1);
    w.patch_i32(gatherable_text_at + 4, static_cast<std::int32_t>(w.size()));
    w.raw(gatherable_text);
  }
  out.import_table_at = w.size();
  w.raw(imports.bytes());
  out.export_table_at = w.size();
  // The stride fixes the export table's length before any entry is written, so the sections and
  // the data behind it can be placed now. A table at 500 with two exports of 44 bytes ends at 588.
  const std::size_t depends = out.export_table_at + stride_used * exports_.size();
  // The thumbnail's image and its table, then the asset registry data.
  ByteWriter sections;
  std::size_t table_at = 0, registry_at = 0;
  if (header_sections) {
    sections.raw(header_sections->image);
    table_at = depends + sections.size();
    // The one table entry points at depends, where the image was just placed.
    sections.i32(1).ascii("Blueprint").ascii("Test").i32(static_cast<std::int32_t>(depends));
    registry_at = depends + sections.size();
    sections.raw(header_sections->asset_registry);
  }
  out.data_at = depends + sections.size();
  // Exports follow one another from here: with data_at at 688 and a first export of 10 bytes, the
  // second starts at 698.
  std::size_t data_offset = out.data_at;
  // The names are already laid out at this point. Writing the entries adds none, because
  // add_export() and add_export_raw() entered the object names beforehand.
  ByteWriter exports(&names_);
  for (const auto& e : exports_) {
    const std::size_t start = exports.size();
    exports.i32(e.class_index).i32(0);
    if (v_.ue4 >= 508) exports.i32(0);
    exports.i32(e.outer_index).fname(e.name).i32(0);
    std::int64_t size = static_cast<std::int64_t>(e.serial.size()), offset = static_cast<std::int64_t>(data_offset);
    if (e.forced) {
      std::tie(size, offset) = *e.forced;
    } else {
      data_offset += e.serial.size();
    }
    // 32-bit before UE4 version 511.
    if (v_.ue4 >= 511)
      exports.i64(size).i64(offset);
    else
      exports.i32(static_cast<std::int32_t>(size)).i32(static_cast<std::int32_t>(offset));
    if (stride_used > exports.size() - start) exports.zeros(stride_used - (exports.size() - start));
  }
  // With a stride smaller than an entry the entries keep their full length and run past it;
  // cutting the table as a whole keeps everything behind it at the offsets computed above.
  w.raw(exports.bytes().substr(0, stride_used * exports_.size()));
  if (w.size() < depends) w.zeros(depends - w.size());
  w.raw(sections.bytes());
  if (header_sections) {
    w.patch_i32(header_size_at, static_cast<std::int32_t>(out.data_at));
    w.patch_i32(thumbnail_table_at, static_cast<std::int32_t>(table_at));
    w.patch_i32(asset_registry_at, static_cast<std::int32_t>(registry_at));
  }

  w.patch_i32(out.name_count_at, static_cast<std::int32_t>(names_.names().size()));
  w.patch_i32(name_offset_at, static_cast<std::int32_t>(out.name_table_at));
  if (v_.ue5 >= 1008) {
    w.patch_i32(out.soft_path_count_at, static_cast<std::int32_t>(soft_object_paths.size()));
    w.patch_i32(soft_path_offset_at, static_cast<std::int32_t>(out.soft_path_list_at));
  }
  w.patch_i32(out.export_count_at, static_cast<std::int32_t>(exports_.size()));
  w.patch_i32(export_offset_at, static_cast<std::int32_t>(out.export_table_at));
  w.patch_i32(out.import_count_at, static_cast<std::int32_t>(imports_.size()));
  w.patch_i32(import_offset_at, static_cast<std::int32_t>(out.import_table_at));
  w.patch_i32(out.depends_offset_at, static_cast<std::int32_t>(depends));

  std::string data;
  // Forced entries are skipped here just as they were when data_offset was advanced, so the other
  // offsets still match.
  for (const auto& e : exports_)
    if (!e.forced) data += e.serial;
  out.uasset = w.bytes();
  // Offsets count from the start of the .uasset bytes either way. When split, data_at equals the
  // size of that part, so an offset minus data_at is the position in uexp.
  if (split) {
    out.uexp = std::move(data);
  } else {
    out.uasset += data;
  }
  return out;
}

// The seed fills the first four bytes, low byte first, and the rest is fixed: seed 1 gives 01 00
// 00 00 A4 A5 and so on up to AF. Different seeds therefore give different ids.
std::string pin_id(std::uint32_t seed) {
  std::string id(16, '\0');
  for (int i = 0; i < 4; ++i) id[i] = static_cast<char>(seed >> (8 * i));
  for (int i = 4; i < 16; ++i) id[i] = static_cast<char>(0xa0 + i);
  return id;
}

namespace {

// The leading number says whether the reference is null: 1 stands alone, 0 is followed by the
// owner and the pin's id.
void write_pin_ref(ByteWriter& w, const std::optional<PinRefDesc>& ref) {
  if (!ref) {
    w.i32(1);
    return;
  }
  w.i32(0).i32(ref->owner).raw(ref->id);
}

// Without a source the text is empty and the layout decides its length: 9 bytes with the flag, 5
// without. A wrong choice shifts every field after it.
void write_text(ByteWriter& w, const std::optional<std::string>& source, const PinLayoutDesc& layout) {
  if (source)
    w.text_base(*source);
  else if (layout.empty_text_flag)
    w.text_none(std::nullopt);
  else
    w.i32(0).u8(0xFF);  // an empty text without the culture-invariant flag
}

void write_pin_name(ByteWriter& w, const std::string& name, const PinLayoutDesc& layout) {
  if (layout.names_as_strings)
    w.fstring(name);
  else
    w.fname(name);
}

}  // namespace

PinBlockWriter& PinBlockWriter::pin(const PinDesc& p) {
  ByteWriter w(names_);
  w.i32(0);  // a pin follows
  w.i32(p.owner_override.value_or(node_)).raw(p.id);
  // Owner and id are written a second time at the start of the pin's own data.
  // repeated_id_override changes only this copy, which makes the two disagree.
  w.i32(p.owner_override.value_or(node_)).raw(p.repeated_id_override.value_or(p.id));
  write_pin_name(w, p.name, layout_);
  write_text(w, p.friendly, layout_);
  if (layout_.marker_a) w.i32(0);
  w.fstring("tooltip of " + p.name);
  w.u8(p.direction);
  write_pin_name(w, p.category, layout_);
  write_pin_name(w, p.sub_category, layout_);
  w.i32(p.sub_category_object);
  if (layout_.container_as_flags) {
    // This form can only say array or not: type 1 becomes 1 and the other container types become
    // 0.
    w.i32(p.container_type == 1 ? 1 : 0);
  } else {
    w.u8(p.container_type);
    // Only a map, type 3, has a second type for its values.
    if (p.container_type == 3) {
      write_pin_name(w, p.value_category, layout_);
      write_pin_name(w, p.value_sub_category, layout_);
      w.i32(p.value_sub_category_object);
      w.i32(0).i32(0);  // const, weak pointer
      // The skip width also tells which layouts have this field in the value type.
      if (layout_.skip_width >= 24) w.i32(0);  // object wrapper
    }
  }
  w.zeros(12);
  w.fname("None");
  w.zeros(layout_.skip_width);
  w.fstring(p.default_value);
  w.fstring(p.autogenerated_default);
  w.i32(p.default_object);
  write_text(w, p.default_text, layout_);
  w.i32(static_cast<std::int32_t>(p.linked_to.size()));
  for (const auto& r : p.linked_to) write_pin_ref(w, r);
  w.i32(static_cast<std::int32_t>(p.sub_pins.size()));
  for (const auto& r : p.sub_pins) write_pin_ref(w, r);
  write_pin_ref(w, p.parent);
  write_pin_ref(w, std::nullopt);  // reference pass-through
  w.zeros(16);                     // persistent GUID
  if (layout_.marker_b) w.i32(p.flags);
  body_ += w.bytes();
  // Counted apart from the body, because bytes() writes the number of slots ahead of it.
  ++slots_;
  return *this;
}

PinBlockWriter& PinBlockWriter::empty_slot() {
  // The same null mark as in write_pin_ref(). The slot holds no pin but still counts.
  body_ += i32_bytes(1);
  ++slots_;
  return *this;
}

// Counts as one slot whatever the bytes hold.
PinBlockWriter& PinBlockWriter::raw_slot(std::string bytes) {
  body_ += bytes;
  ++slots_;
  return *this;
}

// Puts the trailer value, 16 more bytes if it is 1, and the slot count ahead of the body. A count_
// that was set replaces the real number, so the block can claim more or fewer pins than it holds.
std::string PinBlockWriter::bytes() const {
  ByteWriter w;
  w.i32(trailer_);
  if (trailer_ == 1) w.zeros(16);
  w.i32(count_.value_or(slots_));
  w.raw(body_);
  return w.bytes();
}

// The keys are four 32-bit words each, and build() writes every word low byte first: 0xCFFC743F
// starts the entry as 3F 74 FC CF.
CustomVersionDesc framework_version(std::int32_t v) { return {{0xCFFC743Fu, 0x43B04480u, 0x939114DFu, 0x171D2073u}, v}; }
CustomVersionDesc release_version(std::int32_t v) { return {{0x9C54D522u, 0xA8264FBEu, 0x94210746u, 0x61B482D0u}, v}; }
CustomVersionDesc editor_version(std::int32_t v) { return {{0xE4B068EDu, 0xF49442E9u, 0xA231DA0Bu, 0x2E46BB41u}, v}; }
CustomVersionDesc blueprints_version(std::int32_t v) {
  return {{0xB0D832E4u, 0x1F894F0Du, 0xACCF7EB7u, 0x36FD4AA2u}, v};
}

// No name table is needed here, since plain numbers never look one up.
std::string i32_bytes(std::int32_t v) { return ByteWriter().i32(v).bytes(); }
std::string f32_bytes(float v) { return ByteWriter().f32(v).bytes(); }

}  // namespace tw::test
