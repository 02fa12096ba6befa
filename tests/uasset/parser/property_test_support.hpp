#pragma once
// Runs a tagged property stream written by the package writer through the
// reader and collects what it produced.

#include <string>
#include <utility>
#include <vector>

#include "support/package_writer.hpp"
#include "uasset/parser/tagged_properties.hpp"
#include "uasset/parser/value_fingerprint.hpp"

namespace tw::uasset::testing {

using Rows = std::vector<std::pair<std::string, std::string>>;

struct StreamResult {
  Status status;
  Rows rows;
  std::uint64_t position = 0;
};

inline PackageContext context_for(const test::NameTable& names, const test::PackageVersions& v) {
  PackageContext ctx;
  ctx.names = names.names();
  ctx.ue4_version = v.ue4;
  ctx.ue5_version = (v.legacy == -8 || v.legacy == -9) ? v.ue5 : 0;
  return ctx;
}

// A text as the reader shows it for bytes it did not decode: with the
// fingerprint of those bytes ("<IntProperty 2B undecoded #1a2b3c4d>").
inline std::string with_fingerprint(const std::string& shown, std::string_view bytes) {
  return shown.substr(0, shown.size() - 1) + " #" + value_fingerprint(bytes) + ">";
}

// Whether a text is that of a value shown only by its type and size
// ("<IntProperty 2B undecoded>", "<FieldPath 6B>"), without its fingerprint.
inline bool shown_by_size(const std::string& text) {
  auto ends_with = [&](std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  return !text.empty() && text.front() == '<' && (ends_with("B>") || ends_with("B undecoded>"));
}

inline StreamResult run_stream(const PackageContext& ctx, const std::string& bytes, const std::string& prefix = "Obj(C)") {
  PackageCursor c(bytes);
  EntryList entries;
  StreamResult r;
  r.status = read_tagged_properties(c, ctx, prefix, entries, 0);
  for (auto& e : entries) r.rows.emplace_back(e.path, e.value);
  r.position = c.position();
  return r;
}

}  // namespace tw::uasset::testing
