#include "commands/uasset/asset_summary.hpp"

#include "git/checks.hpp"
#include "core/repo_path_guards.hpp"
#include "commands/uasset/asset_side.hpp"
#include "core/text.hpp"

namespace tw {

Json summarize_package(const uasset::UassetPackage& package, const std::optional<std::string>& stem) {
  Json j;
  j["assetClass"] = uasset::asset_class_of_package(package, stem);
  Json format;
  format["legacyFileVersion"] = package.legacy_file_version;
  format["fileVersionUe4"] = package.file_version_ue4;
  format["fileVersionUe5"] = package.file_version_ue5;
  j["format"] = std::move(format);
  j["exportCount"] = package.exports.size();
  j["importCount"] = package.imports.size();
  j["propertyCount"] = package.properties.size();
  Json exports = Json::array();
  for (std::size_t i = 0; i < package.export_infos.size() && i < kSummaryExportRows; ++i) {
    const auto& info = package.export_infos[i];
    Json e;
    e["name"] = info.name;
    e["class"] = info.class_name;
    e["parsed"] = info.parsed;
    e["payloadOnly"] = info.payload_only;
    e["propCount"] = info.property_count;
    e["payloadSize"] = info.serial_size;
    e["note"] = info.note.value_or("");
    exports.push_back(std::move(e));
  }
  j["exports"] = std::move(exports);
  Json properties = Json::array();
  std::size_t n = 0;
  for (const auto& [path, value] : package.properties) {
    if (n++ == kSummaryPropertyRows) break;
    Json row;
    row["path"] = path;
    row["value"] = truncate_text(value);
    properties.push_back(std::move(row));
  }
  j["properties"] = std::move(properties);
  j["exportsTruncated"] = package.export_infos.size() > kSummaryExportRows;
  j["propertiesTruncated"] = package.properties.size() > kSummaryPropertyRows;
  return j;
}

Result<Json> uasset_summary(const std::string& repo_path, const std::string& sent_path,
                            const std::optional<std::string>& rev) {
  TW_TRY(std::string repo, require_git_repo(repo_path));
  const std::string file_path = asset_repo_path(sent_path);
  TW_CHECK(validate_relative_repo_path(file_path));
  if (!is_asset_path(file_path)) return fail("Asset summary supports .uasset and .umap files only");
  TW_TRY(std::optional<AssetSide> side, load_asset_side(repo, file_path, rev, "requested"));
  if (!side) {
    if (rev) return fail("'" + bounded_prefix(file_path) + "' does not exist at revision '" + bounded_prefix(*rev) + "'");
    return fail("File not found: " + bounded_prefix(file_path));
  }
  TW_TRY(std::optional<uasset::UassetPackage> package, parse_side("requested", side));
  side.reset();
  return summarize_package(*package, asset_file_stem(file_path));
}

}  // namespace tw
