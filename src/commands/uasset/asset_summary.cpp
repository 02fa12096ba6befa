#include "commands/uasset/asset_summary.hpp"

#include <algorithm>
#include <thread>

#include "git/checks.hpp"
#include "core/repo_path_guards.hpp"
#include "commands/uasset/asset_side.hpp"
#include "commands/uasset/side_arrival.hpp"
#include "core/text.hpp"
#include "dispatch/json_writer.hpp"
#include "git/revision_files.hpp"

namespace tw {

void write_package_summary(JsonWriter& w, const uasset::UassetPackage& package, const std::optional<std::string>& stem,
                           const TextSink* sink) {
  w.begin_object();
  w.key("assetClass");
  w.string(uasset::asset_class_of_package(package, stem));
  w.key("format");
  w.begin_object();
  w.key("legacyFileVersion");
  w.signed_number(package.legacy_file_version);
  w.key("fileVersionUe4");
  w.signed_number(package.file_version_ue4);
  w.key("fileVersionUe5");
  w.signed_number(package.file_version_ue5);
  w.end_object();
  w.key("exportCount");
  w.number(package.exports.size());
  w.key("importCount");
  w.number(package.imports.size());
  // A package read for its summary keeps only the rows shown.
  const std::uint64_t property_count = package.properties.size() + package.rows_left_out;
  w.key("propertyCount");
  w.number(property_count);
  w.key("exports");
  w.begin_array();
  for (std::size_t i = 0; i < package.export_infos.size() && i < kSummaryExportRows; ++i) {
    const auto& info = package.export_infos[i];
    w.begin_object();
    w.key("name");
    w.string(info.name);
    w.key("class");
    w.string(info.class_name);
    w.key("parsed");
    w.boolean(info.parsed);
    w.key("payloadOnly");
    w.boolean(info.payload_only);
    w.key("propCount");
    w.number(info.property_count);
    w.key("payloadSize");
    w.number(info.serial_size);
    w.key("note");
    w.string(info.note ? std::string_view(*info.note) : std::string_view());
    w.end_object();
    w.drain_over(sink);
  }
  w.end_array();
  w.key("properties");
  w.begin_array();
  std::size_t n = 0;
  for (const auto& [path, value] : package.properties) {
    if (n++ == kSummaryPropertyRows) break;
    w.begin_object();
    w.key("path");
    w.string(path);
    w.key("value");
    // A value no longer than the limit in bytes has no more characters
    // than that either: written as it is unless it needs mending.
    if (value.size() > uasset::kShownValueChars || !w.valid_string(value)) w.string(truncate_text(value));
    w.end_object();
    w.drain_over(sink);
  }
  w.end_array();
  w.key("exportsTruncated");
  w.boolean(package.export_infos.size() > kSummaryExportRows);
  w.key("propertiesTruncated");
  w.boolean(property_count > kSummaryPropertyRows);
  w.end_object();
}

Json summarize_package(const uasset::UassetPackage& package, const std::optional<std::string>& stem) {
  JsonWriter w;
  write_package_summary(w, package, stem);
  return Json::parse(w.text());
}

namespace {

// What the summary is done with once its text is written: the package,
// whose many allocations cost about as much to free as the reply costs to
// write, and the reader, whose git may still be ending.
struct SummaryLeftovers {
  explicit SummaryLeftovers(const std::string& repo) : files(repo) {}
  RevisionFiles files;
  std::optional<uasset::UassetPackage> package;
};

// The summary reads one side: its exports are shared among threads, as
// many as pay for themselves. Four take a fifth off the time of a large
// package for a tenth more processor time; more take little more off.
std::size_t summary_read_threads() {
  constexpr std::size_t kMost = 4;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMost);
}

}  // namespace

Result<ByteBuffer> uasset_summary(const std::string& repo_path, const std::string& sent_path,
                                  const std::optional<std::string>& rev, const TextSink* sink,
                                  std::shared_ptr<const void>* release_after) {
  TW_TRY(std::string repo, require_git_repo(repo_path));
  const std::string file_path = asset_repo_path(sent_path);
  TW_CHECK(validate_relative_repo_path(file_path));
  if (!is_asset_path(file_path)) return fail("Asset summary supports .uasset and .umap files only");
  auto left = std::make_shared<SummaryLeftovers>(repo);
  std::optional<AssetSide> side;
  // Parses the package as git writes it; declared after the side, so that
  // it lets go of the side's bytes before they go.
  SideArrival arrival(kSummaryPropertyRows, summary_read_threads());
  TW_TRY(side, load_asset_side(left->files, repo, file_path, rev, "requested", &arrival));
  // git ends while the side is parsed.
  left->files.finish();
  if (!side) {
    if (rev) return fail("'" + bounded_prefix(file_path) + "' does not exist at revision '" + bounded_prefix(*rev) + "'");
    return fail("File not found: " + bounded_prefix(file_path));
  }
  TW_TRY(left->package, parse_side("requested", side, kSummaryPropertyRows, summary_read_threads(), &arrival));
  side.reset();
  JsonWriter w;
  write_package_summary(w, *left->package, asset_file_stem(file_path), sink);
  if (release_after) *release_after = std::move(left);
  return w.take();
}

}  // namespace tw
