/*
 * Turns the flat "<export key>/<property>" rows of a package's exports into records of graph
 * nodes: title, position, size, comment, colour and state. node_record_from_properties builds a
 * NodeProperties index over the entries in one pass, then asks it for each field. Titles come from
 * node_title, which tries the class's own rule and then the function or variable the node refers
 * to. The index keeps a pointer to the entries and hands out views, so the entries must outlive it
 * unchanged. node_property and node_property_int answer a single question by scanning the rows
 * without an index.
 */
#include "uasset/parser/graph_nodes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/text.hpp"
#include "uasset/parser/number_text.hpp"

namespace tw::uasset {

namespace {

// An absent value stays absent instead of becoming a bare prefix, so node_title can still go on to
// its fallbacks.
std::optional<std::string> with_prefix(std::string_view prefix, const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string out(prefix);
  out += *value;
  return out;
}

// The properties a node record and its title read, sorted.
constexpr std::string_view kNodeRecordFields[] = {
    "AdvancedPinDisplay",
    "BoundGraph",
    "CommentColor",
    "ComponentPropertyName",
    "CustomClass",
    "CustomFunctionName",
    "DelegatePropertyName",
    "DelegateReference/MemberName",
    "EnabledState",
    "Enum",
    "EventReference/MemberName",
    "FunctionReference/MemberName",
    "InputActionName",
    "InputAxisName",
    "MacroGraphReference/MacroGraph",
    "Node/Sequence",
    "NodeComment",
    "NodeHeight",
    "NodePosX",
    "NodePosY",
    "NodeWidth",
    "SelectedFunctionName",
    "SignatureName",
    "StructType",
    "TargetType",
    "TimelineName",
    "VariableReference/MemberName",
    "bCommentBubbleVisible",
    "bIsPureFunc",
};
static_assert(std::is_sorted(std::begin(kNodeRecordFields), std::end(kNodeRecordFields)));

// For each first byte, a bit per length of the fields that start with it.
// A node record indexes every name of such a shape: the fields and the few
// names that share a shape with one, while most names are turned away.
constexpr std::array<std::uint32_t, 256> kNodeRecordFieldShapes = [] {
  std::array<std::uint32_t, 256> t{};
  // "Enum", "EnabledState" and "EventReference/MemberName" set bits 4, 12 and 25 of the word for
  // 'E'. Any other name with such a first letter and length passes too, which costs an index slot
  // but never a wrong answer, since find compares whole names.
  for (std::string_view f : kNodeRecordFields) t[static_cast<unsigned char>(f[0])] |= 1u << f.size();
  return t;
}();
// Both halves guard the table above: f[0] needs a first byte, and a shift by 32 or more is
// undefined for a 32-bit word. The longest field, "MacroGraphReference/MacroGraph", has 30 bytes,
// so a field of 32 or more needs a wider word here and in the lookup below.
static_assert(std::all_of(std::begin(kNodeRecordFields), std::end(kNodeRecordFields),
                          [](std::string_view f) { return !f.empty() && f.size() < 32; }));

bool has_node_record_field_shape(std::string_view name) {
  // Names come from the package and may have any length, so they are bounded before the shift, as
  // the fields are at compile time.
  if (name.empty() || name.size() >= 32) return false;
  return ((kNodeRecordFieldShapes[static_cast<unsigned char>(name[0])] >> name.size()) & 1u) != 0;
}

bool is_ascii_upper(char ch) { return ch >= 'A' && ch <= 'Z'; }

std::string event_name(std::string name) {
  constexpr std::string_view kReceive = "Receive";
  // "ReceiveBeginPlay" becomes "BeginPlay", while "Received" and a bare "Receive" stay whole: a
  // capital must follow the prefix. The size test comes first so that the byte after the prefix
  // exists.
  if (name.size() > kReceive.size() && starts_with(name, kReceive) && is_ascii_upper(name[kReceive.size()]))
    name.erase(0, kReceive.size());
  return name;
}

// The title that the class itself defines; nullopt when the class has no
// rule or the rule's property is absent.
std::optional<std::string> class_title(std::string_view cls, const NodeProperties& p) {
  // Each class name is matched exactly until the two prefix tests at the end. Returning nullopt
  // here is not final, as node_title then tries the member references.
  if (cls == "K2Node_Event") {
    auto name = p.get("EventReference/MemberName");
    if (!name) return std::nullopt;
    return "Event " + event_name(std::move(*name));
  }
  if (cls == "K2Node_CustomEvent") return p.get("CustomFunctionName");
  if (cls == "K2Node_ActorBoundEvent") return p.get("DelegatePropertyName");
  if (cls == "K2Node_ComponentBoundEvent") {
    auto delegate = p.get("DelegatePropertyName");
    if (!delegate) return std::nullopt;
    // The component is optional detail: without it the delegate alone is the title, with it the
    // title reads "<delegate> (<component>)".
    auto component = p.get("ComponentPropertyName");
    if (!component) return delegate;
    return *delegate + " (" + *component + ")";
  }
  if (cls == "K2Node_InputAxis" || cls == "K2Node_InputAxisEvent") return with_prefix("InputAxis ", p.get("InputAxisName"));
  if (cls == "K2Node_InputAction") return with_prefix("InputAction ", p.get("InputActionName"));
  if (cls == "K2Node_Tunnel" || cls == "K2Node_Composite") return p.get("BoundGraph");
  if (cls == "K2Node_Timeline") return p.get("TimelineName");
  if (cls == "K2Node_MacroInstance") return p.get("MacroGraphReference/MacroGraph");
  if (cls == "K2Node_FunctionEntry") {
    auto member = p.get("FunctionReference/MemberName");
    // SignatureName is asked only when the member name is absent. A member name that is present
    // but empty is returned as it is, and node_title then gives no title.
    return member ? member : p.get("SignatureName");
  }
  if (cls == "K2Node_MakeStruct") return with_prefix("Make ", p.get("StructType"));
  if (cls == "K2Node_BreakStruct") return with_prefix("Break ", p.get("StructType"));
  if (cls == "K2Node_SetFieldsInStruct") return with_prefix("Set members in ", p.get("StructType"));
  if (cls == "K2Node_SwitchEnum") return with_prefix("Switch on ", p.get("Enum"));
  if (cls == "K2Node_EnumLiteral") return with_prefix("Literal enum ", p.get("Enum"));
  if (cls == "K2Node_DynamicCast" || cls == "K2Node_ClassDynamicCast") {
    auto target = p.get("TargetType");
    if (!target) return std::nullopt;
    // The generated class suffix is dropped, so "BP_Door_C" gives "Cast to BP_Door".
    return "Cast to " + trim_class_suffix(*target);
  }
  if (cls == "K2Node_CallDelegate") return with_prefix("Call ", p.get("DelegateReference/MemberName"));
  if (cls == "K2Node_AddDelegate") return with_prefix("Bind Event to ", p.get("DelegateReference/MemberName"));
  if (cls == "K2Node_RemoveDelegate") return with_prefix("Unbind Event from ", p.get("DelegateReference/MemberName"));
  if (cls == "K2Node_ClearDelegate")
    return with_prefix("Unbind All Events from ", p.get("DelegateReference/MemberName"));
  if (cls == "K2Node_AssignDelegate") return with_prefix("Assign ", p.get("DelegateReference/MemberName"));
  if (cls == "K2Node_CreateDelegate") return with_prefix("Create Event: ", p.get("SelectedFunctionName"));
  if (cls == "EdGraphNode_Comment") return p.get("NodeComment");
  if (starts_with(cls, "K2Node_GetSubsystem")) return with_prefix("Get ", p.get("CustomClass"));
  if (starts_with(cls, "AnimGraphNode_SequencePlayer")) return with_prefix("Play ", p.get("Node/Sequence"));
  return std::nullopt;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, whatever the locale; other bytes must match exactly.
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Decimal notation with an optional sign, fraction and exponent, or inf,
// infinity and nan in any letter case.
std::optional<double> parse_color_number(std::string_view s) {
  // The sign is taken off by hand because from_chars does not accept a leading '+'.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  if (equal_ignoring_ascii_case(s, "inf") || equal_ignoring_ascii_case(s, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equal_ignoring_ascii_case(s, "nan")) return std::nan("");
  // from_chars has its own spellings of infinity and nan, such as "nan(...)"; this filter leaves
  // it only decimal text.
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-'))
      return std::nullopt;
  // A second sign, as in "+-1", would otherwise be accepted, since from_chars reads a minus
  // itself.
  if (s.front() == '+' || s.front() == '-') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Out of range still names a number; from_chars leaves v as it was then.
  if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
    // The exponent's sign tells the two ends of the range apart: "1e-400" becomes 0 and "1e400"
    // infinity. The byte after the 'e' exists, because from_chars consumed the whole text and an
    // exponent without digits is not consumed.
    const bool tiny = s.find_first_of("eE") != std::string_view::npos &&
                      s[s.find_first_of("eE") + 1] == '-';
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

int color_channel(double v) {
  // A NaN would pass through clamp unchanged, and converting it to int is undefined. Infinities
  // need no such case, as clamp brings them to 0 or 1.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, 0.0, 1.0);
  // Linear light is raised to 1/2.2 and scaled to a byte: 0.5 gives about 0.73, then 186, which is
  // "ba" in hex.
  return static_cast<int>(std::round(std::pow(v, 0.45454545454545453) * 255.0));
}

}  // namespace

// Judged by the class name alone, case-sensitively. "GraphNode" counts anywhere in the name, so
// node classes with a prefix of their own are included.
bool is_graph_node_class(std::string_view c) {
  return starts_with(c, "K2Node") || starts_with(c, "EdGraphNode") || starts_with(c, "AnimGraphNode") ||
         c.find("GraphNode") != std::string_view::npos;
}

std::optional<std::string> node_property(std::string_view export_key, const EntryList& entries,
                                         std::string_view property_name) {
  // The exact length is compared first, which rejects most rows cheaply and makes the index of the
  // '/' below valid. The first matching row wins, as it does in NodeProperties::find.
  const std::size_t want = export_key.size() + 1 + property_name.size();
  for (const auto& e : entries) {
    const std::string_view path = e.path;
    if (path.size() == want && starts_with(path, export_key) && path[export_key.size()] == '/' &&
        path.substr(export_key.size() + 1) == property_name)
      return std::string(unquote_once(e.value));
  }
  return std::nullopt;
}

std::int32_t node_property_int(std::string_view export_key, const EntryList& entries,
                               std::string_view property_name) {
  auto v = node_property(export_key, entries, property_name);
  if (!v) return 0;
  // An absent property and text that is not a 32-bit integer both read as 0; callers that must
  // tell them apart need node_property.
  return parse_i32_text(*v).value_or(0);
}

// With no filter every property of the export is indexed, so find never has to go back to the
// entries.
NodeProperties::NodeProperties(std::string_view export_key, const EntryList& entries)
    : NodeProperties(export_key, entries, nullptr) {}

NodeProperties::NodeProperties(std::string_view export_key, const EntryList& entries,
                               bool (*indexed)(std::string_view))
    : indexed_(indexed), export_key_(export_key), entries_(&entries) {
  values_.reserve(indexed ? kScannedValues : entries.size());
  for (const auto& e : entries) {
    const std::string_view path = e.path;
    // The slash must follow the key directly, so an export whose key merely begins with this one
    // is not taken for it. The size test keeps that index in range.
    if (path.size() <= export_key.size() || path[export_key.size()] != '/') continue;
    const std::string_view name = path.substr(export_key.size() + 1);
    // The name is asked first: most are turned away without comparing the key.
    if ((indexed && !indexed(name)) || path.substr(0, export_key.size()) != export_key) continue;
    values_.emplace_back(name, e.value);
  }
  // A node indexes a handful of fields: they are looked through in entry
  // order, the first of a name found first. Any more are sorted, stable so
  // that of equal names the first entry comes first.
  sorted_ = values_.size() > kScannedValues;
  if (sorted_)
    std::stable_sort(values_.begin(), values_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<std::string_view> NodeProperties::find(std::string_view property_name) const {
  // lower_bound lands on the first of equal names, which the stable sort left in entry order, so
  // both searches give the same answer for a repeated name.
  if (sorted_) {
    auto it = std::lower_bound(values_.begin(), values_.end(), property_name,
                               [](const auto& a, std::string_view name) { return a.first < name; });
    if (it != values_.end() && it->first == property_name) return it->second;
  } else {
    for (const auto& [name, value] : values_)
      if (name.size() == property_name.size() && name == property_name) return value;
  }
  // A name of another shape was not indexed: it is looked for in full.
  if (indexed_ && !indexed_(property_name)) {
    // A name the filter accepts needs no such scan, as the constructor would have indexed it. This
    // holds only while the filter gives the same answer for a name each time. Reading a property
    // missing from kNodeRecordFields therefore still works, but may cost a pass over all entries.
    const std::size_t want = export_key_.size() + 1 + property_name.size();
    for (const auto& e : *entries_) {
      const std::string_view path = e.path;
      if (path.size() == want && starts_with(path, export_key_) && path[export_key_.size()] == '/' &&
          path.substr(export_key_.size() + 1) == property_name)
        return std::string_view(e.value);
    }
  }
  return std::nullopt;
}

namespace {

// unquote_once, told at once for the common value that neither starts nor
// ends with a space or a quote: a printable ASCII byte at each end is
// neither a space nor part of one, so nothing would be trimmed or removed.
std::string_view unquoted_value(std::string_view v) {
  const auto plain = [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b > 0x20 && b < 0x7f && ch != '"' && ch != '\'';
  };
  // Emptiness is tested first because front and back are undefined on an empty view. Bytes from
  // 0x80 up take the slow way, since they may belong to a multi-byte space.
  if (!v.empty() && plain(v.front()) && plain(v.back())) return v;
  return unquote_once(v);
}

}  // namespace

// Gives an owned copy, free of the entries' lifetime; a property present with an empty value is an
// empty string, not nullopt.
std::optional<std::string> NodeProperties::get(std::string_view property_name) const {
  const std::optional<std::string_view> v = find(property_name);
  if (!v) return std::nullopt;
  return std::string(unquoted_value(*v));
}

std::int32_t NodeProperties::get_int(std::string_view property_name) const {
  // Works on the view, so no string is built for the number.
  const std::optional<std::string_view> v = find(property_name);
  if (!v) return 0;
  return parse_i32_text(unquoted_value(*v)).value_or(0);
}

std::string trim_class_suffix(std::string_view name) {
  while (ends_with(name, "_C")) name.remove_suffix(2);
  // Repeated suffixes all go: "BP_Door_C_C" gives "BP_Door", and "_C" alone gives an empty string.
  return std::string(name);
}

std::optional<std::string> node_title(std::string_view class_name, const NodeProperties& props) {
  std::optional<std::string> title = class_title(class_name, props);
  if (!title) {
    // Reached by classes without a rule and by those whose rule found no property. A function
    // reference goes before a variable reference when a node has both.
    title = props.get("FunctionReference/MemberName");
    if (!title) title = props.get("VariableReference/MemberName");
  }
  // An empty title counts as none, but it does not reopen the fallbacks above.
  if (title && title->empty()) return std::nullopt;
  return title;
}

std::optional<std::string> comment_color_from_text(std::string_view text) {
  text = trim(text);
  constexpr std::string_view kOpen = "LinearColor(";
  // The size test keeps the length computed below from wrapping round.
  if (!starts_with(text, kOpen) || !ends_with(text, ")") || text.size() < kOpen.size() + 1) return std::nullopt;
  const std::string_view inner = text.substr(kOpen.size(), text.size() - kOpen.size() - 1);
  std::vector<double> numbers;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = inner.find(',', from);
    const std::string_view piece =
        trim(inner.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    auto n = parse_color_number(piece);
    if (!n) return std::nullopt;
    // Numbers after the third, such as alpha, must still parse but are dropped: "LinearColor(1,
    // 0.5, 0, 1)" gives "#ffba00", while a bad fourth part or a trailing comma gives nullopt.
    if (numbers.size() < 3) numbers.push_back(*n);
    if (comma == std::string_view::npos) break;
    // After a comma at the very end this equals the size of the text, which substr still accepts,
    // giving an empty piece that fails to parse.
    from = comma + 1;
  }
  if (numbers.size() < 3) return std::nullopt;
  static const char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (double v : numbers) {
    const int c = color_channel(v);
    out.push_back(kHex[(c >> 4) & 0xf]);
    out.push_back(kHex[c & 0xf]);
  }
  return out;
}

GraphNodeRecord node_record_from_properties(const PackageContext& ctx, std::string_view export_key,
                                            const std::string& object_name, const std::string& class_name,
                                            std::int32_t outer_index, const EntryList& entries) {
  // The shape filter keeps the index small, as an export may have many more properties than a
  // record reads.
  const NodeProperties p(export_key, entries, has_node_record_field_shape);
  GraphNodeRecord n;
  n.name = object_name;
  n.class_name = class_name;
  // Index 0 means no outer object, so the graph name stays empty.
  n.graph = outer_index == 0 ? std::string() : package_index_text(ctx, outer_index);
  n.graph_index = outer_index;
  n.title = node_title(class_name, p);
  if (auto color = p.get("CommentColor")) n.comment_color = comment_color_from_text(*color);
  if (auto state = p.get("EnabledState")) {
    // The state is searched for within the text, so a qualified enum value matches too. A state
    // with neither word leaves the record's default.
    if (state->find("Disabled") != std::string::npos)
      n.enabled_state = "disabled";
    else if (state->find("DevelopmentOnly") != std::string::npos)
      n.enabled_state = "developmentOnly";
  }
  // For a comment node this text is already the title, so it is not repeated as the comment.
  if (class_name != "EdGraphNode_Comment") {
    auto comment = p.get("NodeComment");
    if (comment && !comment->empty()) n.comment = std::move(comment);
  }
  n.pos_x = p.get_int("NodePosX");
  n.pos_y = p.get_int("NodePosY");
  n.width = p.get_int("NodeWidth");
  n.height = p.get_int("NodeHeight");
  // An absent flag compares unequal to "true" and so reads as false.
  n.pure = p.get("bIsPureFunc") == "true";
  n.comment_bubble_visible = p.get("bCommentBubbleVisible") == "true";
  // Set only when the property is present, so a node that saved no pin display keeps the record's
  // default rather than reading as collapsed.
  if (auto shown = p.get("AdvancedPinDisplay")) n.advanced_pins_expanded = shown->find("Shown") != std::string::npos;
  return n;
}

}  // namespace tw::uasset
