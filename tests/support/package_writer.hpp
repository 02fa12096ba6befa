#pragma once
// Writes Unreal package bytes for tests and for the fuzzer's seed corpus:
// names, counted strings (ASCII and UTF-16), localised texts, the package
// summary for a chosen version set, the name, import and export tables with
// a chosen stride, tagged properties in both tag layouts, and an optional
// split into the package file and its uexp companion. Nothing here depends
// on the test framework.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::test {

struct PackageVersions {
  std::int32_t legacy = -7;
  std::int32_t ue4 = 522;
  std::int32_t ue5 = 0;  // written only for legacy -8 and -9

  static PackageVersions unreal4() { return {-7, 522, 0}; }
  static PackageVersions unreal5(std::int32_t v) { return {-8, 522, v}; }
};

// The name table being built; FNames are written by text.
class NameTable {
 public:
  std::int32_t index(const std::string& name);
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::int32_t> lookup_;
};

class ByteWriter {
 public:
  explicit ByteWriter(NameTable* names = nullptr) : names_(names) {}

  ByteWriter& u8(std::uint8_t v);
  ByteWriter& i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
  ByteWriter& u16(std::uint16_t v);
  ByteWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  ByteWriter& u32(std::uint32_t v);
  ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  ByteWriter& u64(std::uint64_t v);
  ByteWriter& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
  ByteWriter& f32(float v);
  ByteWriter& f64(double v);
  ByteWriter& raw(std::string_view bytes);
  ByteWriter& zeros(std::size_t n) { return raw(std::string(n, '\0')); }
  // Positive length, the bytes and a NUL (empty text: length 0).
  ByteWriter& ascii(std::string_view s);
  // Negative length, UTF-16 units of the UTF-8 text and a NUL unit.
  ByteWriter& utf16(std::string_view utf8);
  // ASCII when every byte is below 0x80, else UTF-16.
  ByteWriter& fstring(std::string_view s);
  // Name by text (added to the table) and number.
  ByteWriter& fname(const std::string& name, std::int32_t number = 0);
  ByteWriter& fname_raw(std::int32_t index, std::int32_t number);

  // Localised texts.
  ByteWriter& text_base(std::string_view source, std::string_view ns = "", std::string_view key = "");
  ByteWriter& text_none(std::optional<std::string> invariant);

  std::size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }
  void patch_i32(std::size_t at, std::int32_t v);
  void patch_i64(std::size_t at, std::int64_t v);
  NameTable* names() const { return names_; }

 private:
  std::string bytes_;
  NameTable* names_;
};

// A property type: a name with parameter types, as the newer tag layout
// writes it; the older layout takes its fields from the same description.
struct TypeDesc {
  std::string name;
  std::vector<TypeDesc> params;
};

TypeDesc type(std::string name, std::vector<TypeDesc> params = {});
TypeDesc struct_type(const std::string& struct_name);
TypeDesc array_of(TypeDesc inner);
TypeDesc map_of(TypeDesc key, TypeDesc value);

// The parts of a tag beside its name, type and size.
struct TagOptions {
  bool bool_value = false;
  std::int32_t name_number = 0;
  // An element of a fixed-size array: one tag per element, same name.
  std::int32_t array_index = 0;
  // From UE5 1012: whether a struct value (or an array's struct elements)
  // is the struct's binary layout. Set by default, as the engine sets it
  // for its binary structs; a struct stored as tagged properties clears it.
  bool binary_struct = true;
};

// A tagged property stream in the layout of the versions.
class PropertyStream {
 public:
  PropertyStream(NameTable& names, PackageVersions v) : names_(&names), v_(v), w_(&names) {}

  // One tag with its value bytes (a bool's value goes into the tag).
  PropertyStream& prop(const std::string& name, const TypeDesc& type, std::string_view value, bool bool_value = false,
                       std::int32_t name_number = 0);
  PropertyStream& prop(const std::string& name, const TypeDesc& type, std::string_view value,
                       const TagOptions& options);
  // Writes the tag only, with a size of its own choosing (for corruptions).
  PropertyStream& tag_with_size(const std::string& name, const TypeDesc& type, std::int32_t size);
  PropertyStream& none();
  PropertyStream& raw(std::string_view bytes);

  // A value writer bound to the same name table.
  ByteWriter value() const { return ByteWriter(names_); }
  const std::string& bytes() const { return w_.bytes(); }

 private:
  void write_tag(const std::string& name, const TypeDesc& type, std::int32_t size, const TagOptions& options);
  void write_type_name(const TypeDesc& type);
  NameTable* names_;
  PackageVersions v_;
  ByteWriter w_;
};

// The pin block a node export keeps after its tagged properties.
struct PinLayoutDesc {
  std::uint32_t skip_width = 24;  // from 24 on, a map's value type ends with the object wrapper flag
  bool marker_a = false;  // a 32-bit integer after the friendly name
  bool marker_b = true;   // a 32-bit flag word at the end of each pin
  // Older engines:
  bool names_as_strings = false;    // pin name, category, sub-category as counted strings
  bool container_as_flags = false;  // a 32-bit array flag in place of the container type byte
  bool empty_text_flag = true;      // an empty text carries its culture-invariant flag

  static PinLayoutDesc ue5() { return {28, true, true}; }
  static PinLayoutDesc ue4() { return {24, false, true}; }
};

// A reference to a pin of a node (package index) by its 16-byte id.
struct PinRefDesc {
  std::int32_t owner = 0;
  std::string id;
};

// 16 bytes whose first four are the seed (little-endian), so distinct seeds
// give distinct ids.
std::string pin_id(std::uint32_t seed);

struct PinDesc {
  std::string id = pin_id(1);
  std::string name = "execute";
  std::optional<std::string> friendly;  // a base text, or an empty text
  std::uint8_t direction = 0;
  std::string category = "exec";
  std::string sub_category = "None";
  std::int32_t sub_category_object = 0;
  std::uint8_t container_type = 0;
  // A map's value type, written when the container type is 3.
  std::string value_category = "int";
  std::string value_sub_category = "None";
  std::int32_t value_sub_category_object = 0;
  std::string default_value;
  std::string autogenerated_default;
  std::int32_t default_object = 0;
  std::optional<std::string> default_text;  // a base text, or an empty text
  std::vector<std::optional<PinRefDesc>> linked_to;  // nullopt: a null reference
  std::vector<std::optional<PinRefDesc>> sub_pins;
  std::optional<PinRefDesc> parent;
  std::int32_t flags = 0;
  // Header fields written in place of the node's own index and the id.
  std::optional<std::int32_t> owner_override;
  std::optional<std::string> repeated_id_override;
};

class PinBlockWriter {
 public:
  PinBlockWriter(NameTable& names, std::int32_t node_index, PinLayoutDesc layout = {})
      : names_(&names), node_(node_index), layout_(layout) {}

  PinBlockWriter& trailer(std::int32_t marker) {  // 1 adds the 16 bytes that follow
    trailer_ = marker;
    return *this;
  }
  PinBlockWriter& count(std::int32_t n) {  // written in place of the slot count
    count_ = n;
    return *this;
  }
  PinBlockWriter& pin(const PinDesc& p);
  PinBlockWriter& empty_slot();
  PinBlockWriter& raw_slot(std::string bytes);  // a slot of any bytes

  std::string bytes() const;

 private:
  NameTable* names_;
  std::int32_t node_;
  PinLayoutDesc layout_;
  std::int32_t trailer_ = 0;
  std::optional<std::int32_t> count_;
  std::int32_t slots_ = 0;
  std::string body_;
};

// One entry of the summary's custom version table: a key (four 32-bit
// words) and a version.
struct CustomVersionDesc {
  std::uint32_t key[4] = {0, 0, 0, 0};
  std::int32_t version = 0;
};

// The entries of the engine's parts whose versions change the pin layout.
CustomVersionDesc framework_version(std::int32_t v);
CustomVersionDesc release_version(std::int32_t v);
CustomVersionDesc editor_version(std::int32_t v);
CustomVersionDesc blueprints_version(std::int32_t v);

// One entry of the soft object path list (UE5 1008 and above).
struct SoftPathDesc {
  std::string package;
  std::string asset;
  std::string sub_path;
};

struct BuiltPackage {
  std::string uasset;
  std::string uexp;  // empty unless split
  // Offsets of fields, for tests that corrupt them.
  std::size_t name_count_at = 0;
  std::size_t export_count_at = 0;
  std::size_t import_count_at = 0;
  std::size_t depends_offset_at = 0;
  std::size_t soft_path_count_at = 0;  // 0 below UE5 1008
  std::size_t name_table_at = 0;
  std::size_t soft_path_list_at = 0;
  std::size_t import_table_at = 0;
  std::size_t export_table_at = 0;
  std::size_t data_at = 0;
  std::size_t stride = 0;
  std::string joined() const { return uasset + uexp; }
};

class PackageBuilder {
 public:
  explicit PackageBuilder(PackageVersions v = {}) : v_(v) {}

  NameTable& names() { return names_; }
  const PackageVersions& versions() const { return v_; }
  PropertyStream stream() { return PropertyStream(names_, v_); }

  // Returns the package index of the new import (-1, -2, ...).
  std::int32_t add_import(const std::string& class_package, const std::string& class_name,
                          const std::string& object_name);
  // Returns the package index of the new export (1, 2, ...). The serial
  // data gets a leading byte under UE5 version 1011 and above.
  std::int32_t add_export(std::int32_t class_index, const std::string& object_name, std::string serial,
                          std::int32_t outer_index = 0);
  // An export whose serial size and offset are given as they are.
  std::int32_t add_export_raw(std::int32_t class_index, const std::string& object_name, std::int64_t size,
                              std::int64_t offset);

  // The custom version table: these entries, then `custom_versions`
  // entries of zeros.
  std::vector<CustomVersionDesc> custom_version_table;
  std::int32_t custom_versions = 0;
  // The names legacy -5 stores with its custom versions ("Version<i>" past
  // the end of the list).
  std::vector<std::string> custom_version_names;
  std::int32_t licensee = 0;
  // The engine build written as the one that saved the package and as the
  // one it is compatible with (with header_sections only).
  struct EngineVersionDesc {
    std::uint16_t major = 4, minor = 27, patch = 2;
    std::uint32_t changelist = 0;
    std::string branch = "++UE4+Release-4.27";
  };
  EngineVersionDesc engine;
  std::size_t stride = 0;  // 0: the smallest the versions allow
  bool split = false;      // serial data into the uexp companion
  std::string package_name = "/Game/Test";
  // Written as the package's soft object path list (UE5 1008 and above);
  // its soft references are then indexes into it. From UE5 1017 a sub-path
  // is written without its terminating NUL.
  std::vector<SoftPathDesc> soft_object_paths;
  // With kFilterEditorOnly the fields the engine keeps only in editor
  // packages are left out.
  std::uint32_t package_flags = 0;
  // A thumbnail and asset registry data: when set, the summary's fields
  // after the depends offset are written, with the header's size, and both
  // lie between the export table and the data, as an editor saves them.
  struct HeaderSectionsDesc {
    std::string image;
    std::string asset_registry;
  };
  std::optional<HeaderSectionsDesc> header_sections;
  // Bytes written as one entry of gatherable text data, before the imports
  // (UE4 459 and above).
  std::string gatherable_text;
  static constexpr std::uint32_t kFilterEditorOnly = 0x80000000u;
  static constexpr std::uint32_t kUnversionedProperties = 0x00002000u;

  BuiltPackage build();

 private:
  struct Export {
    std::int32_t class_index;
    std::int32_t outer_index;
    std::string name;
    std::string serial;
    std::optional<std::pair<std::int64_t, std::int64_t>> forced;
  };
  struct Import {
    std::string class_package, class_name, object_name;
  };
  PackageVersions v_;
  NameTable names_;
  std::vector<Import> imports_;
  std::vector<Export> exports_;
};

// Bytes of common values.
std::string i32_bytes(std::int32_t v);
std::string f32_bytes(float v);

}  // namespace tw::test
