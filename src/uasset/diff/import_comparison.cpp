#include "uasset/diff/import_comparison.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uasset/diff/object_paths.hpp"
#include "uasset/parser/asset_class.hpp"

namespace tw::uasset {

namespace {

using Groups = std::map<std::string, std::vector<std::string>>;

// Each import's full path, by its place in the table.
std::vector<std::string> import_paths(const UassetPackage& side) {
  std::vector<std::string> out;
  out.reserve(side.imports.size());
  for (std::size_t i = 0; i < side.imports.size(); ++i) out.push_back(import_path(side.imports, i));
  return out;
}

// Per "<name>(<class>)": the sorted full paths of the objects of that name
// and class (a package's own entry, of class "Package", is named by its
// objects).
Groups imports_by_key(const UassetPackage& side, const std::vector<std::string>& paths) {
  Groups out;
  for (std::size_t i = 0; i < side.imports.size(); ++i) {
    const PackageImport& imp = side.imports[i];
    if (imp.class_name == "Package") continue;
    // As the engine writes a reference: "/Script/Engine.Texture2D'/Game/T.T'".
    out[imp.object_name + "(" + imp.class_name + ")"].push_back(imp.class_package + "." + imp.class_name + "'" +
                                                              paths[i] + "'");
  }
  for (auto& [key, group] : out) std::sort(group.begin(), group.end());
  return out;
}

// Per full path: the classes of the objects there ("<package>.<class>"),
// sorted.
Groups classes_by_path(const UassetPackage& side, const std::vector<std::string>& paths) {
  Groups out;
  for (std::size_t i = 0; i < side.imports.size(); ++i) {
    const PackageImport& imp = side.imports[i];
    out[paths[i]].push_back(imp.class_package + "." + imp.class_name);
  }
  for (auto& [path, classes] : out) std::sort(classes.begin(), classes.end());
  return out;
}

std::string joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) {
    if (!text.empty()) text += ", ";
    text += p;
  }
  return truncate_text(text);
}

// A "changed" row "Imports/<key><suffix>" for each key both sides group
// something under, where the groups differ.
void add_changed_groups(const Groups& old_groups, const Groups& new_groups, std::string_view suffix,
                        ChangeCollector& out) {
  auto n = new_groups.begin();
  for (const auto& [key, group] : old_groups) {
    while (n != new_groups.end() && n->first < key) ++n;
    if (n == new_groups.end()) break;
    if (n->first == key && n->second != group)
      out.add_extra(kImportRowPrefix + key + std::string(suffix), ChangeKind::changed, joined(group),
                    joined(n->second));
  }
}

}  // namespace

void compare_imports(const std::optional<UassetPackage>& old_side, const std::optional<UassetPackage>& new_side,
                     ChangeCollector& out) {
  if (!old_side || !new_side) return;
  const auto old_paths = import_paths(*old_side);
  const auto new_paths = import_paths(*new_side);
  add_changed_groups(imports_by_key(*old_side, old_paths), imports_by_key(*new_side, new_paths), "", out);
  // An object of one path imported as another class changes its key, and
  // so no row above: a referenced asset that became another kind.
  add_changed_groups(classes_by_path(*old_side, old_paths), classes_by_path(*new_side, new_paths), "/<Class>", out);
}

}  // namespace tw::uasset
