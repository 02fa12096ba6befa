/*
 * Builds graph nodes from a package's material and expression exports and their property rows. The
 * rows name a link at its input end, so a first pass over the exports makes each node with its
 * input pins and files the reverse link under the source's name in a shared output map. A second
 * pass turns that map into output pins, which has to wait until the inputs of every node have been
 * seen. Last, a material without a position is placed beside its expressions.
 */
#include "uasset/parser/material_nodes.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/text.hpp"
#include "uasset/parser/number_text.hpp"

namespace tw::uasset {

namespace {

constexpr std::string_view kExpressionSuffix = "/Expression";
constexpr std::string_view kCommentClass = "MaterialExpressionComment";

// Strips whole runs of the quote at both ends without pairing them, so a value of quotes alone
// becomes empty.
std::string_view strip_all(std::string_view v, char quote) {
  while (!v.empty() && v.front() == quote) v.remove_prefix(1);
  while (!v.empty() && v.back() == quote) v.remove_suffix(1);
  return v;
}

const std::string* lookup(const PropertyRows& properties, const std::string& path) {
  auto it = properties.find(path);
  return it == properties.end() ? nullptr : &it->second;
}

// A missing row and a text that does not parse both give 0.
std::int32_t lookup_int(const PropertyRows& properties, const std::string& key, std::string_view name) {
  const std::string* v = lookup(properties, key + "/" + std::string(name));
  if (!v) return 0;
  return parse_i32_text(*v).value_or(0);
}

// `name` and the links' texts are already kept in `arena`.
GraphPinRecord material_pin(std::string_view name, std::uint8_t direction, const std::vector<PinLink>& links,
                            TextArena& arena) {
  GraphPinRecord pin;
  pin.name = name;
  pin.category = "material";
  pin.links = arena.keep_array(std::span<const PinLink>(links));
  pin.direction = direction;
  return pin;
}

}  // namespace

bool is_material_class(std::string_view c) { return c == "Material" || c == "MaterialFunction"; }
bool is_expression_class(std::string_view c) { return starts_with(c, "MaterialExpression"); }

void collect_material_links(const PropertyRows& properties, const std::string& export_key, std::string_view node_name,
                            const std::set<std::string>& known_names, MaterialOutputMap& outputs,
                            std::vector<GraphPinRecord>& pins, TextArena& arena) {
  const std::string prefix = export_key + "/";
  // Rows are ordered by path, so those of one export lie together and the scan stops at the first
  // other prefix. The slash in the prefix keeps an export key "A_1" from taking the rows of
  // "A_10".
  for (auto it = properties.lower_bound(prefix); it != properties.end() && starts_with(it->first, prefix); ++it) {
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (rest.size() < kExpressionSuffix.size() || !ends_with(rest, kExpressionSuffix)) continue;
    const std::string input(rest.substr(0, rest.size() - kExpressionSuffix.size()));
    const std::string source(strip_all(it->second, '\''));
    // Links to names outside the known nodes are dropped, so no pin points at a node that is not
    // built.
    if (source.empty() || source == "None" || !known_names.count(source)) continue;
    // Index 0, a missing index and an unreadable one all mean "Out"; index 2 gives "Out2".
    std::string output = "Out";
    if (const std::string* index = lookup(properties, prefix + input + "/OutputIndex")) {
      auto n = parse_u32(*index);
      if (n && *n != 0) output += decimal(*n);
    }
    const std::string_view kept_input = arena.keep(input);
    // One row records both ends of the wire: the source's output here, this node's input pin
    // below. The node name is kept in the arena because the caller's node is moved afterwards.
    outputs[source][output].push_back(PinLink{arena.keep(node_name), kept_input});
    pins.push_back(material_pin(kept_input, kPinInput, {PinLink{arena.keep(source), arena.keep(output)}}, arena));
  }
}

std::vector<GraphNodeRecord> build_material_nodes(const std::vector<PackageExport>& exports,
                                                  const std::vector<std::string>& keys, const PropertyRows& properties,
                                                  TextArena& arena) {
  std::vector<GraphNodeRecord> nodes;
  if (std::none_of(exports.begin(), exports.end(),
                   [](const PackageExport& e) { return is_expression_class(e.class_name); }))
    return nodes;

  std::string material_name;
  const std::string* editor_only = nullptr;
  // Filled completely before links are collected, as an expression may refer to an export that
  // comes later.
  std::set<std::string> known;
  for (std::size_t i = 0; i < exports.size(); ++i) {
    const PackageExport& e = exports[i];
    if (!editor_only && (e.class_name == "MaterialFunctionEditorOnlyData" || e.class_name == "MaterialEditorOnlyData"))
      editor_only = &keys[i];
    if (is_material_class(e.class_name) || is_expression_class(e.class_name)) known.insert(e.object_name);
  }
  for (const auto& e : exports)
    if (is_material_class(e.class_name)) {
      material_name = e.object_name;
      break;
    }

  MaterialOutputMap outputs;
  for (std::size_t i = 0; i < exports.size(); ++i) {
    const PackageExport& e = exports[i];
    const bool material = is_material_class(e.class_name);
    if (!material && !is_expression_class(e.class_name)) continue;
    const std::string& key = keys[i];
    GraphNodeRecord n;
    n.name = e.object_name;
    n.class_name = e.class_name;
    n.graph = material_name;
    n.pos_x = lookup_int(properties, key, material ? "EditorX" : "MaterialExpressionEditorX");
    n.pos_y = lookup_int(properties, key, material ? "EditorY" : "MaterialExpressionEditorY");
    collect_material_links(properties, key, n.name, known, outputs, n.pins, arena);
    // Inputs stored under the editor-only data's key become pins of the material node itself, as
    // that export gets no node of its own.
    if (material && editor_only)
      collect_material_links(properties, *editor_only, n.name, known, outputs, n.pins, arena);
    if (e.class_name == kCommentClass) {
      n.width = lookup_int(properties, key, "SizeX");
      n.height = lookup_int(properties, key, "SizeY");
      if (const std::string* text = lookup(properties, key + "/Text")) n.title = std::string(strip_all(*text, '"'));
    } else {
      // The first of these fields that is present gives the title, so a parameter's name wins over
      // its texture.
      for (std::string_view field : {"ParameterName", "Texture", "MaterialFunction"})
        if (const std::string* v = lookup(properties, key + "/" + std::string(field))) {
          n.title = std::string(strip_all(*v, '\''));
          break;
        }
    }
    nodes.push_back(std::move(n));
  }

  for (auto& n : nodes) {
    std::map<std::string, std::vector<PinLink>> entry;
    // The entry is taken out of the map, so when two nodes share a name the first one gets the
    // output pins.
    if (auto it = outputs.find(n.name); it != outputs.end()) {
      entry = std::move(it->second);
      outputs.erase(it);
    }
    // An expression that nothing links to still shows an "Out" pin; a material or comment has
    // outputs just when something links to it.
    if (!is_material_class(n.class_name) && n.class_name != kCommentClass) entry.try_emplace("Out");
    for (auto& [name, links] : entry) n.pins.push_back(material_pin(arena.keep(name), kPinOutput, links, arena));
  }

  auto first_material = std::find_if(nodes.begin(), nodes.end(),
                                     [](const GraphNodeRecord& n) { return is_material_class(n.class_name); });
  // Position (0, 0) also stands for missing rows. Expressions at (-600, 0) and (-200, 101) put the
  // material at (200, 50): 400 right of the rightmost, at the mean height cut to an integer.
  if (first_material != nodes.end() && first_material->pos_x == 0 && first_material->pos_y == 0) {
    // Left empty rather than 0, so that a graph lying wholly at negative positions keeps its true
    // right edge.
    std::optional<std::int64_t> max_x;
    std::int64_t sum_y = 0, count = 0;
    for (const auto& n : nodes) {
      if (is_material_class(n.class_name)) continue;
      max_x = std::max(max_x.value_or(n.pos_x), static_cast<std::int64_t>(n.pos_x));
      sum_y += n.pos_y;
      ++count;
    }
    if (count > 0) {
      // An expression at the far right edge would push the sum past the
      // 32-bit range; the node then stays at that edge.
      first_material->pos_x = static_cast<std::int32_t>(
          std::min<std::int64_t>(*max_x + 400, std::numeric_limits<std::int32_t>::max()));
      first_material->pos_y = static_cast<std::int32_t>(sum_y / count);
    }
  }
  return nodes;
}

}  // namespace tw::uasset
