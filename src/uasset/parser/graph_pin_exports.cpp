/*
 * Turns pins stored as separate exports into the pin records of the nodes that own them. One step
 * reads a pin export's tagged entries into a self-contained record, and another collects the pin
 * names a node lists. The final step runs once both are gathered for the package: it finds each
 * pin's owner, settles the pin order, copies texts into the arena and only then resolves links.
 * Links are held as object names until that point, because the pin they name may belong to a node
 * that comes later.
 */
#include "uasset/parser/graph_pin_exports.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/text.hpp"
#include "uasset/parser/graph_pins.hpp"

namespace tw::uasset {

namespace {

// An object reference's name; empty for a null reference.
std::string_view referenced_name(std::string_view value) {
  value = trim(value);
  // An unquoted None is the null reference, so the test comes before the quotes are removed.
  if (value == "None") return {};
  return unquote_once(value);
}

// "<array>[<digits>]" exactly: one element of the named array.
bool is_element_of(std::string_view field, std::string_view array) {
  // The three extra characters are the brackets and at least one digit, so "LinkedTo[]" fails
  // here; all_of would accept its empty digit range. A path into an element, such as
  // "LinkedTo[0]/X", fails on its last character.
  if (field.size() < array.size() + 3 || !starts_with(field, array) || field[array.size()] != '[' ||
      field.back() != ']')
    return false;
  const std::string_view digits = field.substr(array.size() + 1, field.size() - array.size() - 2);
  return std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The entry paths of one export, each with its key and "/" removed.
template <class Visit>
void for_each_field(std::string_view export_key, const EntryList& entries, Visit&& visit) {
  for (const auto& e : entries) {
    const std::string_view path = e.path;
    // The slash must follow the key directly, or the key "Pin_1" would also take the entries of
    // "Pin_10".
    if (path.size() <= export_key.size() || !starts_with(path, export_key) || path[export_key.size()] != '/')
      continue;
    visit(path.substr(export_key.size() + 1), std::string_view(e.value));
  }
}

// The same for the fields `accept` takes, asked before the key is
// compared: most fields are turned away without reading the key again.
template <class Accept, class Visit>
void for_each_field_if(std::string_view export_key, const EntryList& entries, Accept&& accept, Visit&& visit) {
  for (const auto& e : entries) {
    const std::string_view path = e.path;
    // The separator's position alone does not prove the key: another key of equal length gets this
    // far, so the prefix is still compared after `accept`.
    if (path.size() <= export_key.size() || path[export_key.size()] != '/') continue;
    const std::string_view field = path.substr(export_key.size() + 1);
    if (!accept(field) || !starts_with(path, export_key)) continue;
    visit(field, std::string_view(e.value));
  }
}

}  // namespace

bool is_pin_export_class(std::string_view class_name) { return class_name == "EdGraphPin"; }

bool is_state_machine_node_class(std::string_view class_name) {
  return starts_with(class_name, "AnimState") && class_name.size() >= 4 &&
         class_name.substr(class_name.size() - 4) == "Node";
}

PinExport pin_export_from_properties(std::size_t export_index, std::string object_name, std::int32_t outer_index,
                                     std::string_view export_key, const EntryList& entries) {
  PinExport pin;
  pin.export_index = export_index;
  pin.object_name = std::move(object_name);
  pin.outer_index = outer_index;
  // The first entry of a field wins, as with a node's own properties.
  bool seen_default = false, seen_object = false, seen_text = false;
  std::string default_object, default_text;
  bool seen_name = false, seen_friendly = false, seen_category = false, seen_sub_object = false;
  // Entries may come in any order, so the default object and text are only held here; which of
  // them is used is decided after the walk.
  for_each_field(export_key, entries, [&](std::string_view field, std::string_view value) {
    if (field == "PinName" && !seen_name) {
      seen_name = true;
      pin.name = unquote_once(value);
    } else if (field == "PinFriendlyName" && !seen_friendly) {
      seen_friendly = true;
      // A text shown as such only when it is a plain quoted text.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        pin.display_name = value.substr(1, value.size() - 2);
    } else if (field == "Direction") {
      // A substring test takes the value with or without an enum prefix. Any other value counts as
      // input.
      pin.direction = value.find("EGPD_Output") != std::string_view::npos ? kPinOutput : kPinInput;
    } else if (field == "PinType/PinCategory" && !seen_category) {
      seen_category = true;
      pin.category = unquote_once(value);
    } else if (field == "PinType/PinSubCategoryObject" && !seen_sub_object) {
      seen_sub_object = true;
      pin.sub_category_object = referenced_name(value);
    } else if (field == "PinType/bIsArray") {
      // Only true has an effect, so a false here cannot undo what a ContainerType entry has set.
      if (trim(value) == "true") pin.container_type = 1;
    } else if (field == "PinType/ContainerType") {
      if (value.find("Array") != std::string_view::npos) pin.container_type = 1;
      else if (value.find("Set") != std::string_view::npos) pin.container_type = 2;
      else if (value.find("Map") != std::string_view::npos) pin.container_type = 3;
    } else if (field == "DefaultValue" && !seen_default) {
      seen_default = true;
      pin.default_value = unquote_once(value);
    } else if (field == "DefaultObject" && !seen_object) {
      seen_object = true;
      default_object = referenced_name(value);
    } else if (field == "DefaultTextValue" && !seen_text) {
      seen_text = true;
      default_text = value;
    } else if (is_element_of(field, "LinkedTo")) {
      const std::string_view linked = referenced_name(value);
      // Null references are skipped and do not count towards the limit.
      if (!linked.empty() && pin.linked_to.size() < static_cast<std::size_t>(kMaxPinLinks))
        pin.linked_to.emplace_back(linked);
    } else if (is_element_of(field, "SubPins")) {
      if (!referenced_name(value).empty()) pin.has_sub_pins = true;
    } else if (field == "ParentPin") {
      pin.has_parent_pin = !referenced_name(value).empty();
    } else if (field == "bHidden") {
      pin.hidden = trim(value) == "true";
    } else if (field == "bAdvancedView") {
      pin.advanced = trim(value) == "true";
    }
  });
  // As for inline pins: the string, else the object, else a quoted text.
  if (pin.default_value.empty()) {
    // The text keeps its quotes, so "Hi" given as a text stays distinct from a plain string Hi. A
    // text in any other form leaves the default empty.
    if (!default_object.empty()) pin.default_value = std::move(default_object);
    else if (!default_text.empty() && default_text.front() == '"') pin.default_value = std::move(default_text);
  }
  // A split pin is hidden whatever its own flag says, as for inline pins. This must follow the
  // walk, since a later bHidden entry would overwrite it.
  if (pin.has_sub_pins) pin.hidden = true;
  return pin;
}

std::vector<std::string> listed_pin_exports(std::string_view export_key, const EntryList& entries) {
  std::vector<std::string> out;
  for_each_field_if(
      export_key, entries,
      [](std::string_view field) {
        // Most fields of a node are turned away by two bytes.
        return field.size() >= 7 && field[0] == 'P' && field[4] == '[' && is_element_of(field, "Pins");
      },
      [&](std::string_view, std::string_view value) {
        // This return ends one visit, not the walk. Names keep the order of the entries; the index
        // in the brackets is not used for sorting.
        if (out.size() >= static_cast<std::size_t>(kMaxPinSlots)) return;
        const std::string_view name = referenced_name(value);
        if (!name.empty()) out.emplace_back(name);
      });
  return out;
}

std::vector<std::size_t> attach_pin_exports(std::vector<GraphNodeRecord>& nodes,
                                            const std::vector<std::size_t>& node_of_export,
                                            const std::vector<std::vector<std::string>>& listed,
                                            const std::vector<PinExport>& pins, TextArena& arena) {
  auto owner_of = [&](const PinExport& p) -> std::size_t {
    // Export references count from one, so outer index 5 reads node_of_export[4]. Zero and
    // negative indices name no export and give no owner.
    if (p.outer_index < 1) return kNoNode;
    const auto at = static_cast<std::size_t>(p.outer_index) - 1;
    if (at >= node_of_export.size()) return kNoNode;
    const std::size_t n = node_of_export[at];
    return n < nodes.size() ? n : kNoNode;
  };
  // Each node's pin exports in export order, and pin exports by object name
  // (unique in a saved package; of a repeated name the first is taken).
  std::unordered_map<std::size_t, std::vector<std::size_t>> owned;
  // The keys are views into the object names in `pins`, which must stay unchanged while this map
  // is in use. Pins without an owner are not entered, so links to them are dropped later.
  std::unordered_map<std::string_view, std::size_t> by_name;
  for (std::size_t p = 0; p < pins.size(); ++p) {
    const std::size_t n = owner_of(pins[p]);
    if (n == kNoNode) continue;
    owned[n].push_back(p);
    by_name.try_emplace(pins[p].object_name, p);
  }
  // Nodes that own no pin exports, here or in a mixed package, keep the pins they already have.
  if (owned.empty()) return {};

  // Each node's pins in order: its list first, then the rest.
  constexpr std::size_t kUnplaced = SIZE_MAX;
  std::vector<std::size_t> node_of_pin(pins.size(), kUnplaced);
  std::unordered_map<std::size_t, std::vector<std::size_t>> order;
  for (const auto& [owner, mine] : owned) {
    // A copy the lambda can capture (clang before 16 cannot capture a
    // structured binding).
    const std::size_t n = owner;
    std::vector<std::size_t>& placed = order[n];
    auto place = [&](std::size_t p) {
      // A pin listed twice is placed once. One past the limit stays unplaced, so links to it are
      // dropped and its export is not reported as folded.
      if (node_of_pin[p] != kUnplaced || placed.size() >= static_cast<std::size_t>(kMaxPinSlots)) return;
      node_of_pin[p] = n;
      placed.push_back(p);
    };
    // A listed name counts only if this node owns that pin. With A, B and C owned and the list B,
    // A, the order becomes B, A, C. `listed` may be shorter than `nodes`.
    if (n < listed.size())
      for (const auto& name : listed[n])
        if (auto it = by_name.find(name); it != by_name.end() && owner_of(pins[it->second]) == n) place(it->second);
    for (std::size_t p : mine) place(p);
  }

  // The records, then their links, which name the records' pins.
  std::vector<std::string_view> node_name(nodes.size());
  std::vector<std::string_view> pin_name(pins.size());
  // The map's iteration order is unspecified, but each pass writes only to its own node and that
  // node's pins, so the records do not depend on it.
  for (auto& [n, placed] : order) {
    GraphNodeRecord& node = nodes[n];
    node_name[n] = arena.keep(node.name);
    node.pins.clear();
    node.pins.reserve(placed.size());
    node.pins_from_exports = true;
    for (std::size_t p : placed) {
      const PinExport& src = pins[p];
      GraphPinRecord pin;
      pin.name = arena.keep(src.name);
      pin.display_name = arena.keep(src.display_name);
      pin.category = arena.keep(src.category);
      pin.sub_category_object = arena.keep(src.sub_category_object);
      pin.default_value = arena.keep(src.default_value);
      pin.hidden = src.hidden;
      pin.advanced = src.advanced;
      pin.has_sub_pins = src.has_sub_pins;
      pin.has_parent_pin = src.has_parent_pin;
      pin.direction = src.direction;
      pin.container_type = src.container_type;
      pin_name[p] = pin.name;
      node.pins.push_back(pin);
    }
  }
  std::vector<PinLink> links;
  // A second pass is needed because a link may lead to any node, and its names are known only
  // after all records are built. Pin i of the node is still the export placed[i], as the first
  // pass added them in that order.
  for (auto& [n, placed] : order) {
    GraphNodeRecord& node = nodes[n];
    for (std::size_t i = 0; i < placed.size(); ++i) {
      links.clear();
      for (const auto& name : pins[placed[i]].linked_to) {
        auto it = by_name.find(name);
        if (it == by_name.end() || node_of_pin[it->second] == kUnplaced) continue;
        links.push_back({node_name[node_of_pin[it->second]], pin_name[it->second]});
      }
      // Sorting makes the links independent of their stored order and brings equal ones together
      // for unique. Two linked pins with the same node name and pin name therefore become one
      // link.
      std::sort(links.begin(), links.end(), [](const PinLink& a, const PinLink& b) {
        return a.node != b.node ? a.node < b.node : a.pin < b.pin;
      });
      links.erase(std::unique(links.begin(), links.end()), links.end());
      node.pins[i].links = arena.keep_array(std::span<const PinLink>(links));
    }
  }

  std::vector<std::size_t> folded;
  for (std::size_t p = 0; p < pins.size(); ++p)
    if (node_of_pin[p] != kUnplaced) folded.push_back(pins[p].export_index);
  // Sorting gives ascending export indices even if `pins` was not in that order.
  std::sort(folded.begin(), folded.end());
  return folded;
}

}  // namespace tw::uasset
