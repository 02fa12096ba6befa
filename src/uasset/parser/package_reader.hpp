#pragma once
// read_package: the bytes of one revision of a package (and its uexp
// companion) into its versions, tables, one outcome per export and every
// tagged property as a path and a value text. A header that cannot be
// trusted fails the whole package with one message; trouble inside one
// export only marks that export.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "uasset/parser/arriving_bytes.hpp"
#include "uasset/parser/byte_reader.hpp"
#include "uasset/parser/custom_versions.hpp"
#include "uasset/parser/export_table_fields.hpp"
#include "uasset/parser/graph_records.hpp"
#include "uasset/parser/property_rows.hpp"
#include "uasset/parser/value_fingerprint.hpp"

namespace tw::uasset {

struct PackageExport {
  std::string class_name;
  std::string object_name;
  std::int64_t serial_size = 0;
  std::int64_t serial_offset = 0;
  std::int32_t class_index = 0;
  std::int32_t outer_index = 0;
  // The struct it extends (a class's parent) and its archetype, which only
  // packages from UE4 508 record; 0 for none.
  std::int32_t super_index = 0;
  std::optional<std::int32_t> template_index;
  // Its flags and load settings; none when the entry is not laid out as
  // the package's versions say.
  std::optional<ExportTableFields> table_fields;
};

struct ExportInfo {
  std::string name;
  std::string class_name;
  std::optional<std::string> note;
  std::uint64_t property_count = 0;
  std::uint64_t serial_size = 0;
  // Of the serial bytes, for an export whose properties were not read (0
  // for one whose were: its rows stand for it).
  std::uint64_t serial_hash = 0;
  std::uint64_t native_tail_size = 0;
  std::uint64_t native_tail_hash = 0;
  bool parsed = false;
  bool payload_only = false;
  // The export table gave it data that was not read: its range lies
  // outside the bytes, or past the package's data budget. Its serial size
  // and hash are then 0, yet something was left out.
  bool data_unread = false;
  // A pin export whose pin its node now holds (graph_pin_exports.hpp): its
  // own rows and object name are not compared.
  bool pin_of_node = false;
  // The bytes the comparison reads of it when its hash differs: its serial
  // data when its properties were not read, else its native tail. None past
  // the package's budget for them (kComparedBytesBudget): then the hash
  // alone decides.
  std::optional<std::string> compared_bytes;
};

// What a package keeps of its exports' bytes for the comparison.
inline constexpr std::uint64_t kComparedBytesBudget = 64ull << 20;

// One bulk companion file, kept only as a fingerprint.
struct CompanionPayload {
  std::string extension;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

struct UassetPackage {
  std::vector<PackageImport> imports;
  std::vector<PackageExport> exports;
  std::vector<ExportInfo> export_infos;
  // Blueprint nodes in export order, or material nodes when there is no
  // Blueprint node.
  std::vector<GraphNodeRecord> nodes;
  // The state machine nodes (states, transitions, entries) of packages
  // saved before UE 4.13 with the pins of their pin exports: no graph view
  // shows them, but their pins are compared by node and pin, as a graph
  // node's are, so that a re-save that only renumbers the pin exports
  // shows no change.
  std::vector<GraphNodeRecord> pin_owners;
  std::vector<CompanionPayload> payloads;
  // The bytes no export covers (bulk data kept inline), set by the loader.
  std::optional<CompanionPayload> inline_bulk;
  // The header's thumbnails, asset registry data and gatherable texts
  // (header_sections.hpp).
  std::optional<CompanionPayload> thumbnails;
  std::optional<CompanionPayload> asset_registry;
  std::optional<CompanionPayload> gatherable_text;
  PropertyRows properties;
  // Rows read but not kept, by a read that keeps only the first ones.
  std::uint64_t rows_left_out = 0;
  // The name table: kept bytes hold names as indexes into it.
  std::vector<std::string> names;
  // The bytes of the values its rows show by a fingerprint.
  FingerprintedBytes fingerprinted;
  std::int32_t legacy_file_version = 0;
  std::int32_t file_version_ue4 = 0;
  std::int32_t file_version_ue5 = 0;
  std::uint64_t data_size = 0;  // the bytes read: the package and its companion
  std::uint32_t package_flags = 0;
  std::int32_t licensee_version = 0;
  CustomVersions custom_versions;
  // The namespace of its texts' keys; empty when the package has none.
  std::string localization_id;
  // The engine builds that saved it and that can load it, as the engine
  // writes them ("4.27.2-18319896+++UE4+Release-4.27"); empty when the
  // summary does not hold them or is not laid out as read.
  std::string saved_by_engine;
  std::string compatible_with_engine;
  // What the nodes' pins point into: the package owns it, so the records
  // never refer to the bytes that were read. Shared by copies of the
  // package; a node record must not outlive every holder of it.
  std::shared_ptr<TextArena> text;
};

// "<object name>(<class name>)", the prefix of an export's property paths
// (exports sharing it are qualified apart: export_keys.hpp).
std::string export_key(const PackageExport& e);

// The decoded-text budget of a package of `data_size` bytes: generous for
// real packages, bounded for forged ones.
std::uint64_t text_budget_for(std::uint64_t data_size);

// The failure for a package saved without versions (cooked).
inline constexpr const char* kUnversionedPackage = "unversioned (cooked) package";

// The note of an export whose data lies outside the bytes read.
inline constexpr const char* kSerialRangeOutOfFile = "serial range out of file";

// Package flags: saved with its editor data left out (cooked), which also
// leaves fields out of the summary and the import table; properties saved
// without tags.
inline constexpr std::uint32_t kPackageFilterEditorOnly = 0x80000000u;
inline constexpr std::uint32_t kPackageUnversionedProperties = 0x00002000u;

// The package flags of the summary at the start of the package bytes; none
// when the summary does not read that far.
std::optional<std::uint32_t> package_flags(std::string_view package_bytes);

// The companion bytes, when present and not empty, follow the package bytes
// directly; every offset in the file is an offset into that data.
Result<UassetPackage> read_package(std::string_view package_bytes, std::optional<std::string_view> companion_bytes);

inline constexpr std::size_t kAllRows = std::numeric_limits<std::size_t>::max();

// Less export data than this is read on one thread: a thread costs more
// than it saves.
inline constexpr std::uint64_t kBytesWorthAThread = 4u << 20;
// Fewer export table entries than this are read on one thread.
inline constexpr std::uint64_t kEntriesWorthAThread = 16384;

// How a package may be read on several threads: on up to `threads`, each
// share of the exports holding at least `bytes_per_share` of their data and
// each piece of the export table at least `entries_per_piece` entries.
// (Smaller shares and pieces only pay in the checks that read small
// packages on threads.)
struct ReadThreads {
  std::size_t threads = 1;
  std::uint64_t bytes_per_share = kBytesWorthAThread;
  std::uint64_t entries_per_piece = kEntriesWorthAThread;
};

// read_package of data already laid out that way: the package bytes and,
// directly after them, the companion's (none, or empty, for a package
// without one), as a caller that reads both into one buffer has them.
// With `kept_rows` below kAllRows (a summary shows no more), the package
// keeps of its rows at least the first `kept_rows` in path order and counts
// the others in rows_left_out, and has no nodes (they are named from rows),
// so no export is told as a node's pin (pin_of_node); everything else is
// read as it is for all rows.
// With more than one thread, a large package's exports are read in shares
// side by side: the package is the same as one thread reads, sooner, at a
// little more processor time in all.
Result<UassetPackage> read_joined_package(std::string_view data, std::size_t kept_rows, const ReadThreads& threads);
inline Result<UassetPackage> read_joined_package(std::string_view data, std::size_t kept_rows = kAllRows,
                                                 std::size_t threads = 1) {
  return read_joined_package(data, kept_rows, ReadThreads{threads});
}

// What read_arriving_package fails with when the bytes stopped coming.
inline constexpr const char* kBytesStopped = "the package's bytes stopped coming";

// read_joined_package of bytes still arriving (arriving_bytes.hpp), read
// as they come in: once all have, the very package read_joined_package
// gives of them, or kBytesStopped when they stopped coming first.
Result<UassetPackage> read_arriving_package(const ArrivingBytes& bytes, std::size_t kept_rows,
                                            const ReadThreads& threads);

}  // namespace tw::uasset
