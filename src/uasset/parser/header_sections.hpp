#pragma once
// The parts of a package's header that hold no table the reader decodes:
// the thumbnails the editor shows for its assets (images and their table),
// and the asset registry data (the tags the editor's asset search reads,
// with the package's dependency flags). Their bytes change when the asset's
// picture or its searchable data does, and they are compared only by a
// fingerprint, as bulk data is.
//
// Their places come from the summary fields after the depends offset,
// which vary by engine version. Every place is checked against the header's
// bounds and against the other; whatever does not fit yields no section,
// never a failure of the package.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "uasset/parser/package_reader.hpp"

namespace tw::uasset {

// The summary as far as the package reader reads it.
struct HeaderLayout {
  std::int32_t legacy = 0;
  std::int32_t ue4 = 0;
  std::int32_t ue5 = 0;
  bool filters_editor_data = false;
  std::int32_t depends_offset = 0;
  std::int32_t total_header_size = 0;
  // Where the summary's fields after the depends offset begin.
  std::uint64_t after_depends = 0;
  // The gatherable text data (UE4 459 on), and where the other tables
  // begin: its bytes run to the first of them after it.
  std::int32_t gatherable_text_count = 0;
  std::int32_t gatherable_text_offset = 0;
  std::vector<std::int32_t> table_offsets;
};

struct HeaderSections {
  // From the first image to the end of the table that lists them.
  std::optional<CompanionPayload> thumbnails;
  // From the asset registry data to the end of the header.
  std::optional<CompanionPayload> asset_registry;
  // The texts the editor gathers for localisation (strings only, no
  // references into the tables).
  std::optional<CompanionPayload> gatherable_text;
  // The engine builds that saved the package and that can load it.
  std::string saved_by_engine;
  std::string compatible_with_engine;
};

HeaderSections read_header_sections(std::string_view package_bytes, const HeaderLayout& layout);

}  // namespace tw::uasset
