#include "uasset/diff/import_comparison.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "uasset/diff/object_paths.hpp"
#include "uasset/parser/asset_class.hpp"

namespace tw::uasset {

namespace {

// Per "<name>(<class>)": the sorted full paths of the objects of that name
// and class (a package's own entry, of class "Package", is named by its
// objects).
std::map<std::string, std::vector<std::string>> imports_by_key(const std::optional<UassetPackage>& side) {
  std::map<std::string, std::vector<std::string>> out;
  if (!side) return out;
  for (std::size_t i = 0; i < side->imports.size(); ++i) {
    const PackageImport& imp = side->imports[i];
    if (imp.class_name == "Package") continue;
    // As the engine writes a reference: "/Script/Engine.Texture2D'/Game/T.T'".
    out[imp.object_name + "(" + imp.class_name + ")"].push_back(imp.class_package + "." + imp.class_name + "'" +
                                                              import_path(side->imports, i) + "'");
  }
  for (auto& [key, paths] : out) std::sort(paths.begin(), paths.end());
  return out;
}

// Per full path: the classes of the objects there ("<package>.<class>"),
// sorted.
std::map<std::string, std::vector<std::string>> classes_by_path(const UassetPackage& side) {
  std::map<std::string, std::vector<std::string>> out;
  for (std::size_t i = 0; i < side.imports.size(); ++i) {
    const PackageImport& imp = side.imports[i];
    out[import_path(side.imports, i)].push_back(imp.class_package + "." + imp.class_name);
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

}  // namespace

void compare_imports(const std::optional<UassetPackage>& old_side, const std::optional<UassetPackage>& new_side,
                     ChangeCollector& out) {
  if (!old_side || !new_side) return;
  const auto old_imports = imports_by_key(old_side);
  const auto new_imports = imports_by_key(new_side);
  auto n = new_imports.begin();
  for (const auto& [key, paths] : old_imports) {
    while (n != new_imports.end() && n->first < key) ++n;
    if (n == new_imports.end()) break;
    if (n->first == key && n->second != paths)
      out.add_extra(kImportRowPrefix + key, ChangeKind::changed, joined(paths), joined(n->second));
  }
  // An object of one path imported as another class changes its key, and
  // so no row above: a referenced asset that became another kind.
  const auto old_classes = classes_by_path(*old_side);
  const auto new_classes = classes_by_path(*new_side);
  auto c = new_classes.begin();
  for (const auto& [path, classes] : old_classes) {
    while (c != new_classes.end() && c->first < path) ++c;
    if (c == new_classes.end()) break;
    if (c->first == path && c->second != classes)
      out.add_extra(kImportRowPrefix + path + "/<Class>", ChangeKind::changed, joined(classes), joined(c->second));
  }
}

}  // namespace tw::uasset
