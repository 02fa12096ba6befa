#include "uasset/diff/asset_comparison.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/side_by_side.hpp"
#include "uasset/diff/export_field_comparison.hpp"
#include "uasset/diff/graph_names.hpp"
#include "uasset/diff/import_comparison.hpp"
#include "uasset/diff/pin_keys.hpp"
#include "uasset/diff/property_flattening.hpp"
#include "uasset/diff/shared_blocks.hpp"
#include "uasset/diff/summary_comparison.hpp"
#include "uasset/parser/run_merge_order.hpp"
#include "uasset/parser/asset_class.hpp"
#include "uasset/parser/export_keys.hpp"

namespace tw::uasset {
namespace {

using Rows = PropertyRows::container;
// Rows [first, last) of a side's sorted rows.
using RowRange = std::pair<std::size_t, std::size_t>;

std::size_t first_row_from(const Rows& rows, std::string_view path) {
  return static_cast<std::size_t>(
      std::lower_bound(rows.begin(), rows.end(), path,
                       [](const PropertyRows::value_type& row, std::string_view p) { return row.first < p; }) -
      rows.begin());
}

// The rows whose path starts with `prefix` (an export's key and "/", or a
// node's "<key>/Pins["), as ranges of the rows in order, without those of
// another export whose key extends the prefix (a forged name holding "/"):
// the rows under "<k>/" for each such k of `sorted_keys`. One walk over
// the prefix's rows, however many such keys a forged package holds.
std::vector<RowRange> own_rows_under(const Rows& rows, const std::string& prefix,
                                     const std::vector<std::string_view>& sorted_keys) {
  std::vector<std::string> held;
  for (auto k = std::lower_bound(sorted_keys.begin(), sorted_keys.end(), std::string_view(prefix));
       k != sorted_keys.end() && k->compare(0, prefix.size(), prefix) == 0; ++k)
    held.push_back(std::string(*k) + "/");
  // By the rows' order: a held prefix that extends another falls inside its range.
  std::sort(held.begin(), held.end());
  const auto under = [&](std::size_t i, std::string_view p) {
    return i != rows.size() && rows[i].first.compare(0, p.size(), p) == 0;
  };
  std::vector<RowRange> own;
  std::size_t it = first_row_from(rows, prefix);
  for (const std::string& h : held) {
    const std::size_t start = first_row_from(rows, h);
    // Rows before `start` and from `it` on lie under the prefix, since `h`
    // extends it; `it` is already past the rows of an enclosing held prefix.
    if (it != rows.size() && (start == rows.size() || rows[it].first < rows[start].first)) {
      own.emplace_back(it, start);
      it = start;
    }
    while (under(it, h)) ++it;
  }
  std::size_t last = it;
  while (under(last, prefix)) ++last;
  if (last != it) own.emplace_back(it, last);
  return own;
}

// Removes the rows `drop` marks, keeping the others in order.
void drop_marked(Rows& rows, const std::vector<bool>& drop) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (drop[k]) continue;
    if (out != k) rows[out] = std::move(rows[k]);
    ++out;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(out), rows.end());
}

// Whether a joint key is the plain "<name>(<class>)". Such a key collides
// on neither side, so the side's own key is the same: only an export with
// a qualified joint key can have been keyed apart from its side's own.
bool plain_key(const PackageExport& e, std::string_view key) {
  return key.size() == e.object_name.size() + e.class_name.size() + 2 && key.starts_with(e.object_name) &&
         key[e.object_name.size()] == '(' && key.substr(e.object_name.size() + 1, e.class_name.size()) == e.class_name &&
         key.back() == ')';
}

// Whether any export's joint key may differ from the side's own: the side
// is keyed alone only then (rarely: where names collide).
bool maybe_keyed_apart(const UassetPackage& side, const std::vector<std::string>& joint) {
  const std::size_t n = std::min(side.exports.size(), joint.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!plain_key(side.exports[i], joint[i])) return true;
  return false;
}

// Moves the rows of each export whose key the two sides decided apart from
// the side's own (`own`, the prefixes the reader wrote) to its joint key.
// A forged side may hold a key that extends another's ("<key>/..."): rows
// under such a key stay its own. A moved row takes the place of a row
// already on its new path; of two moved rows on one path the later moved wins.
void rekey_rows(PropertyRows& side_rows, const std::vector<std::string>& own, const std::vector<std::string>& joint) {
  const std::size_t n = std::min(own.size(), joint.size());
  std::vector<std::size_t> moved;
  for (std::size_t i = 0; i < n; ++i)
    if (own[i] != joint[i]) moved.push_back(i);
  if (moved.empty()) return;
  Rows& rows = side_rows.mutable_rows();
  std::vector<std::string_view> sorted_own(own.begin(), own.end());
  std::sort(sorted_own.begin(), sorted_own.end());
  std::vector<bool> taken_at(rows.size(), false);
  Rows taken;
  for (std::size_t i : moved) {
    for (const auto& [first, last] : own_rows_under(rows, own[i] + "/", sorted_own)) {
      for (std::size_t k = first; k < last; ++k) {
        // A row is moved once, as its first taker takes it away.
        if (taken_at[k]) continue;
        taken_at[k] = true;
        std::string path = joint[i];
        path.append(rows[k].first, own[i].size(), std::string::npos);
        taken.emplace_back(std::move(path), std::move(rows[k].second));
      }
    }
  }
  drop_marked(rows, taken_at);
  taken_at = {};
  const auto by_path = [](const PropertyRows::value_type& a, const PropertyRows::value_type& b) {
    return a.first < b.first;
  };
  // Stable: of moved rows on one path, the last one moved comes last.
  std::stable_sort(taken.begin(), taken.end(), by_path);
  Rows merged;
  merged.reserve(rows.size() + taken.size());
  std::size_t a = 0;
  for (std::size_t b = 0; b < taken.size(); ++b) {
    if (b + 1 < taken.size() && taken[b + 1].first == taken[b].first) continue;
    while (a < rows.size() && rows[a].first < taken[b].first) merged.push_back(std::move(rows[a++]));
    if (a < rows.size() && rows[a].first == taken[b].first) ++a;
    merged.push_back(std::move(taken[b]));
  }
  while (a < rows.size()) merged.push_back(std::move(rows[a++]));
  rows = std::move(merged);
}

// Marks the rows whose path starts with `prefix`, but for rows of another
// export whose key extends it (a forged name holding "/"): `sorted_keys`
// holds every export key, sorted.
void mark_rows_under(const Rows& rows, const std::string& prefix, const std::vector<std::string_view>& sorted_keys,
                     std::vector<bool>& drop) {
  for (const auto& [first, last] : own_rows_under(rows, prefix, sorted_keys))
    for (std::size_t k = first; k < last; ++k) drop[k] = true;
}

// The row key of each record (a node or a pin owner), as its export's key.
std::vector<std::string> record_row_keys(const std::vector<GraphNodeRecord>& records, const UassetPackage& package,
                                         const std::vector<std::string>& export_keys);

// Pin exports are made anew, under new object names, on every save: what
// they hold is compared as their nodes' pin rows, so their own rows and
// their nodes' lists of them (the `Pins` property) are left out.
void drop_pin_export_rows(PropertyRows& side_rows, const UassetPackage& side,
                          const std::vector<std::string>& export_keys, const std::vector<std::string>& node_keys,
                          const std::vector<std::string>& owner_keys) {
  Rows& rows = side_rows.mutable_rows();
  std::vector<bool> drop;
  const auto mark = [&](std::size_t k) {
    if (drop.empty()) drop.assign(rows.size(), false);
    drop[k] = true;
  };
  std::vector<std::string> prefixes;
  const std::size_t exports = std::min(side.export_infos.size(), export_keys.size());
  for (std::size_t i = 0; i < exports; ++i)
    if (side.export_infos[i].pin_of_node) prefixes.push_back(export_keys[i] + "/");
  const std::pair<const std::vector<GraphNodeRecord>*, const std::vector<std::string>*> holders[] = {
      {&side.nodes, &node_keys}, {&side.pin_owners, &owner_keys}};
  for (const auto& [records, keys] : holders) {
    const std::size_t count = std::min(records->size(), keys->size());
    for (std::size_t i = 0; i < count; ++i) {
      if (!(*records)[i].pins_from_exports) continue;
      const std::string list = (*keys)[i] + "/Pins";
      const std::size_t at = first_row_from(rows, list);
      if (at != rows.size() && rows[at].first == list) mark(at);
      prefixes.push_back(list + "[");
    }
  }
  if (!prefixes.empty()) {
    if (drop.empty()) drop.assign(rows.size(), false);
    std::vector<std::string_view> sorted_keys(export_keys.begin(), export_keys.end());
    std::sort(sorted_keys.begin(), sorted_keys.end());
    for (const auto& prefix : prefixes) mark_rows_under(rows, prefix, sorted_keys, drop);
  }
  if (!drop.empty()) drop_marked(rows, drop);
}

// Pin rows as they are made, with where each stands in record order (the
// record's place, the row's within it).
struct PinRow {
  std::string_view path, value;
  std::size_t record, ordinal;
};

// One side's records that have pins: its nodes, then its pin owners.
struct PinRecords {
  const std::vector<GraphNodeRecord>* records;
  const std::vector<std::string>* keys;
};

// A side's records with their row keys, in key order, and which of them
// leave their pin rows out: a record whose pins both sides hold alike
// would make the same rows on both, all unchanged, so neither side makes
// them and they are counted unchanged at once.
struct KeyedRecords {
  struct Keyed {
    const GraphNodeRecord* node;
    std::string_view key;
  };
  std::vector<std::string> plain_keys;  // of records past their keys; sized once: the views stay put
  std::vector<Keyed> keyed;             // nodes, then pin owners
  std::vector<std::size_t> by_key;      // places in `keyed`, in key order
  // By place in `keyed`: whether its rows could be told unchanged by its
  // pins alone, and whether they are left out.
  std::vector<bool> may_leave_out, left_out;
};

// Records past the end of their keys are keyed "<name>(<class>)".
KeyedRecords keyed_records(const PinRecords (&sets)[2], const PropertyRows& properties,
                           const std::vector<std::string>& export_keys);

// Marks the records whose pin rows both sides leave out; their keys, in
// order, go to `keys`. Returns how many rows each side left out.
std::uint64_t leave_out_alike_pins(KeyedRecords& old_records, KeyedRecords& new_records,
                                   std::vector<std::string_view>& keys);

// Appends the pin rows of all records not left out (type and direction,
// default value, links) to `text` and `rows`, record by record in the
// order of their keys.
void pin_rows_of(const KeyedRecords& records, RowText& text, std::vector<PinRow>& rows);

// A side's property rows before they are flattened: under the joint keys,
// without its pin exports' rows. `owner_keys` gets its pin owners' row keys.
void prepare_rows(std::optional<UassetPackage>& side, const std::vector<std::string>& export_keys,
                  const std::vector<std::string>& node_keys, std::vector<std::string>& owner_keys) {
  if (!side) return;
  if (maybe_keyed_apart(*side, export_keys))
    rekey_rows(side->properties, export_property_keys(side->exports, side->imports), export_keys);
  owner_keys = record_row_keys(side->pin_owners, *side, export_keys);
  drop_pin_export_rows(side->properties, *side, export_keys, node_keys, owner_keys);
}

// A side's flattened properties (consumed), but for the rows `left_out`
// marks, whose flat rows the other side makes.
void flatten_side(std::optional<UassetPackage>& side, const std::vector<bool>* left_out, SideRows& out) {
  if (!side) return;
  out.properties = flatten_property_rows(std::move(side->properties), &out.orders, left_out);
  side->properties.clear();
}

// A side's pin rows, which replace property rows of the same paths.
// The records' lists are let go once their rows are made; their keys stay,
// which the comparison may still look at.
void pin_row_map(const std::optional<UassetPackage>& side, KeyedRecords& records, SideRows& out) {
  if (!side) return;
  out.fingerprinted = &side->fingerprinted;
  std::vector<PinRow> made;
  pin_rows_of(records, out.pin_text, made);
  records.keyed = {};
  records.by_key = {};
  records.may_leave_out = {};
  records.left_out = {};
  // Each pin's rows come in path order, the pins of a record mostly not; of
  // two rows on one path the later in record order wins.
  const std::vector<std::uint32_t> order = run_merge_order(made.size(), [&](std::size_t a, std::size_t b) {
    const int c = made[a].path.compare(made[b].path);
    if (c != 0) return c < 0;
    return std::pair(made[a].record, made[a].ordinal) < std::pair(made[b].record, made[b].ordinal);
  });
  out.pins.reserve(made.size());
  for (std::size_t k = 0; k < order.size();) {
    std::size_t last = k;
    while (last + 1 < order.size() && made[order[last + 1]].path == made[order[k]].path) ++last;
    out.pins.push_back({made[order[k]].path, made[order[last]].value});
    k = last + 1;
  }
}

void unparsed_notes(const std::optional<UassetPackage>& old_side, const std::optional<UassetPackage>& new_side,
                    std::vector<std::string>& notes) {
  bool omitted = false;
  const std::pair<const char*, const std::optional<UassetPackage>*> sides[] = {{"old", &old_side},
                                                                              {"new", &new_side}};
  for (const auto& [label, side] : sides) {
    if (!*side) continue;
    for (const ExportInfo& info : (*side)->export_infos) {
      // Exports whose properties failed, and exports whose data was never
      // read at all (a missing companion): both left something out.
      const bool failed = !info.parsed && !info.payload_only && info.serial_size != 0;
      if (!failed && !info.data_unread) continue;
      if (notes.size() >= kMaxUnparsedNotes) {
        notes.emplace_back("... (more unparsed exports omitted)");
        omitted = true;
        break;
      }
      notes.push_back(std::string(label) + ": " + info.name + " (" + info.class_name + "): " + info.note.value_or(""));
    }
    if (omitted) break;
  }
}

void summarize(const std::optional<UassetPackage>& side, bool& present, std::uint64_t& exports,
               std::uint64_t& parsed, std::uint64_t& properties) {
  present = side.has_value();
  if (!side) return;
  exports = side->exports.size();
  parsed = static_cast<std::uint64_t>(
      std::count_if(side->export_infos.begin(), side->export_infos.end(), [](const ExportInfo& i) { return i.parsed; }));
  properties = side->properties.size();
}

}  // namespace

std::string_view change_kind_text(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::added: return "added";
    case ChangeKind::removed: return "removed";
    case ChangeKind::changed: return "changed";
    case ChangeKind::payloadChanged: return "payloadChanged";
  }
  return "changed";
}

std::vector<std::string> node_row_keys(const UassetPackage& package, const std::vector<std::string>& export_keys) {
  return record_row_keys(package.nodes, package, export_keys);
}

namespace {

std::vector<std::string> record_row_keys(const std::vector<GraphNodeRecord>& records, const UassetPackage& package,
                                         const std::vector<std::string>& export_keys) {
  // Nodes come in export table order: each is matched to the next export of
  // its name and class, looked for a short way ahead, else through an index
  // of all exports (built only then, so an odd order cannot cost a scan of
  // the whole table per node).
  constexpr std::size_t kLookAhead = 4096;
  std::vector<std::string> out;
  out.reserve(records.size());
  const std::size_t count = std::min(package.exports.size(), export_keys.size());
  std::unordered_map<std::string, std::vector<std::size_t>> index;
  std::size_t next = 0;
  for (const auto& node : records) {
    auto same = [&](std::size_t j) {
      return package.exports[j].object_name == node.name && package.exports[j].class_name == node.class_name;
    };
    std::size_t j = next;
    const std::size_t window_end = std::min(count, next + kLookAhead);
    while (j < window_end && !same(j)) ++j;
    std::string plain = node.name + "(" + node.class_name + ")";
    if (j == window_end) {
      if (index.empty())
        for (std::size_t i = 0; i < count; ++i) index[export_key(package.exports[i])].push_back(i);
      j = count;
      if (auto it = index.find(plain); it != index.end()) {
        auto at = std::lower_bound(it->second.begin(), it->second.end(), next);
        if (at != it->second.end()) j = *at;
      }
    }
    if (j < count) {
      out.push_back(export_keys[j]);
      next = j + 1;
    } else {
      out.push_back(std::move(plain));
    }
  }
  return out;
}

}  // namespace

namespace {

// What a key is compared against: `key` then `tail`, without joining them.
int compare_joined(std::string_view path, std::string_view key, std::string_view tail) {
  const std::size_t n = std::min(path.size(), key.size());
  if (const int c = path.substr(0, n).compare(key.substr(0, n)); c != 0) return c;
  if (path.size() < key.size()) return -1;
  return path.substr(key.size()).compare(tail);
}

// A text shown by a fingerprint ("<... #xxxxxxxx>") may hide a change in
// its bytes: anything that could look like one is compared as before.
bool may_look_fingerprinted(std::string_view text) {
  return !text.empty() && text.front() == '<' && text.back() == '>';
}

// Whether a record's pin rows are told unchanged by its pins alone: each
// pin's row paths are its own (no "#" of a name can meet a counted key),
// no value can be a fingerprint's, and no property row lies on their paths
// (`properties`, before flattening, which rewrites only what stands in
// brackets: a key without "[" keeps its rows' start).
bool may_leave_out_pins(const GraphNodeRecord& node, std::string_view key, const PropertyRows& properties,
                        std::size_t& hint) {
  if (node.pins.empty() || key.find('[') != std::string_view::npos) return false;
  for (const GraphPinRecord& pin : node.pins) {
    if (pin.name.find('#') != std::string_view::npos || may_look_fingerprinted(pin.default_value)) return false;
    for (const PinLink& l : pin.links)
      if (!l.node.empty() && l.node.front() == '<') return false;
  }
  // The first row from "<key>/Pins[" on, looked for from where the record
  // before stopped: records come in key order, and so mostly do their rows.
  constexpr std::string_view kPins = "/Pins[";
  const auto& rows = properties;
  const std::size_t n = rows.size();
  const auto below = [&](std::size_t i) { return compare_joined(rows.begin()[i].first, key, kPins) < 0; };
  std::size_t lo = 0, hi = n;
  if (hint <= n && (hint == 0 || below(hint - 1))) {
    lo = hint;
    std::size_t step = 1;
    while (lo + step <= n && below(lo + step - 1)) {
      lo += step;
      step *= 2;
    }
    hi = std::min(n, lo + step - 1);
  }
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (below(mid)) lo = mid + 1;
    else hi = mid;
  }
  hint = lo;
  if (lo == n) return true;
  const std::string_view path = rows.begin()[lo].first;
  return !(path.size() >= key.size() + kPins.size() && path.starts_with(key) &&
           path.substr(key.size(), kPins.size()) == kPins);
}

KeyedRecords keyed_records(const PinRecords (&sets)[2], const PropertyRows& properties,
                           const std::vector<std::string>& export_keys) {
  KeyedRecords out;
  std::size_t count = 0, plain = 0;
  for (const PinRecords& set : sets) {
    count += set.records->size();
    plain += set.records->size() - std::min(set.records->size(), set.keys->size());
  }
  out.plain_keys.resize(plain);
  out.keyed.reserve(count);
  std::size_t next_plain = 0;
  for (const PinRecords& set : sets)
    for (std::size_t i = 0; i < set.records->size(); ++i) {
      const GraphNodeRecord& node = (*set.records)[i];
      if (i < set.keys->size()) {
        out.keyed.push_back({&node, (*set.keys)[i]});
      } else {
        std::string& key = out.plain_keys[next_plain++];
        key.append(node.name).append("(").append(node.class_name).append(")");
        out.keyed.push_back({&node, key});
      }
    }
  out.by_key.resize(out.keyed.size());
  for (std::size_t i = 0; i < out.by_key.size(); ++i) out.by_key[i] = i;
  std::stable_sort(out.by_key.begin(), out.by_key.end(),
                   [&](std::size_t a, std::size_t b) { return out.keyed[a].key < out.keyed[b].key; });
  out.may_leave_out.assign(out.keyed.size(), false);
  out.left_out.assign(out.keyed.size(), false);
  // A key holding "/Pins[" (a forged name) could make one record's row
  // path another's, or put another export's rows under one: then every
  // record's rows are made, as they always were.
  constexpr std::string_view kPins = "/Pins[";
  for (const auto& k : out.keyed)
    if (k.key.find(kPins) != std::string_view::npos) return out;
  for (const auto& k : export_keys)
    if (k.find(kPins) != std::string::npos) return out;
  std::size_t hint = 0;
  for (const std::size_t r : out.by_key)
    out.may_leave_out[r] = may_leave_out_pins(*out.keyed[r].node, out.keyed[r].key, properties, hint);
  return out;
}

// Whether two records' pins make the same rows: the same pins in the same
// order, alike in all that their rows show.
bool pins_alike(const GraphNodeRecord& a, const GraphNodeRecord& b) {
  if (a.pins.size() != b.pins.size()) return false;
  for (std::size_t i = 0; i < a.pins.size(); ++i) {
    const GraphPinRecord& x = a.pins[i];
    const GraphPinRecord& y = b.pins[i];
    if (x.name != y.name || x.direction != y.direction || x.category != y.category ||
        x.sub_category_object != y.sub_category_object || x.container_type != y.container_type ||
        x.default_value != y.default_value ||
        !std::equal(x.links.begin(), x.links.end(), y.links.begin(), y.links.end()))
      return false;
  }
  return true;
}

// A pin's container, what a value of its type is held in; empty for a
// value the engine does not write.
std::string_view container_name(std::uint8_t container) {
  switch (container) {
    case 1: return "array";
    case 2: return "set";
    case 3: return "map";
    default: return {};
  }
}

std::size_t pin_row_count(const GraphNodeRecord& node) {
  std::size_t n = 0;
  for (const GraphPinRecord& pin : node.pins)
    n += 1 + (pin.container_type == 0 ? 0 : 1) + (pin.default_value.empty() ? 0 : 1) + (pin.links.empty() ? 0 : 1);
  return n;
}

std::uint64_t leave_out_alike_pins(KeyedRecords& old_records, KeyedRecords& new_records,
                                   std::vector<std::string_view>& keys) {
  std::uint64_t left = 0;
  const auto& a = old_records.by_key;
  const auto& b = new_records.by_key;
  // The run of records of one key from `i` on.
  const auto run = [](const KeyedRecords& recs, std::size_t i) {
    std::size_t j = i + 1;
    while (j < recs.by_key.size() && recs.keyed[recs.by_key[j]].key == recs.keyed[recs.by_key[i]].key) ++j;
    return j;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::string_view ka = old_records.keyed[a[i]].key;
    const std::string_view kb = new_records.keyed[b[j]].key;
    if (ka < kb) {
      i = run(old_records, i);
      continue;
    }
    if (kb < ka) {
      j = run(new_records, j);
      continue;
    }
    const std::size_t i_end = run(old_records, i);
    const std::size_t j_end = run(new_records, j);
    // A key of one record on each side: two on one side merge their rows.
    if (i_end == i + 1 && j_end == j + 1 && old_records.may_leave_out[a[i]] && new_records.may_leave_out[b[j]] &&
        pins_alike(*old_records.keyed[a[i]].node, *new_records.keyed[b[j]].node)) {
      old_records.left_out[a[i]] = true;
      new_records.left_out[b[j]] = true;
      left += pin_row_count(*old_records.keyed[a[i]].node);
      keys.push_back(ka);
    }
    i = i_end;
    j = j_end;
  }
  return left;
}

void pin_rows_of(const KeyedRecords& records, RowText& text, std::vector<PinRow>& rows) {
  const auto& keyed = records.keyed;
  const auto& by_key = records.by_key;
  std::size_t row_count = 0;
  for (std::size_t r = 0; r < keyed.size(); ++r)
    if (!records.left_out[r]) row_count += pin_row_count(*keyed[r].node);
  rows.reserve(rows.size() + row_count);

  // The texts of one pin's links, each "<node>.<pin>", sorted and each once.
  std::string links_text;
  std::vector<std::pair<std::size_t, std::size_t>> links;
  std::vector<std::string_view> sorted_links;
  std::size_t record = 0, ordinal = 0;
  const auto add = [&](std::string_view path, std::string_view value) {
    rows.push_back({path, value, record, ordinal++});
  };
  // A record's pins in the order of their rows' paths ("<key>]" bytewise:
  // "A#2]" comes before "A]"), so that the rows come in path order but
  // where two records share a key, and their ordering is one walk.
  PinKeys pin_keys;
  const auto by_row_path = [](const PinKeys::value_type& a, const PinKeys::value_type& b) {
    const std::string_view x = a.first, y = b.first;
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
    // One is the other's start: the shorter one's "]" meets the other's next byte.
    if (x.size() == y.size()) return false;
    return x.size() < y.size() ? ']' < y[n] : x[n] < ']';
  };
  for (const std::size_t r : by_key) {
    if (records.left_out[r]) continue;
    const GraphNodeRecord& node = *keyed[r].node;
    const std::string_view node_key = keyed[r].key;
    record = r;
    ordinal = 0;
    pin_keys.clear();
    append_unique_pin_keys(node.pins, pin_keys);
    std::sort(pin_keys.begin(), pin_keys.end(), by_row_path);
    for (const auto& [key, pin] : pin_keys) {
      constexpr std::string_view kPins = "/Pins[";
      text.start(node_key.size() + kPins.size() + key.size() + 1);
      text.put(node_key);
      text.put(kPins);
      text.put(key);
      text.put("]");
      const std::string_view base = text.finish();
      const std::string_view direction = pin->direction == kPinOutput ? " out" : " in";
      const std::string_view sub = pin->sub_category_object;
      text.start(pin->category.size() + (sub.empty() ? 0 : 1 + sub.size()) + direction.size());
      text.put(pin->category);
      if (!sub.empty()) {
        text.put(" ");
        text.put(sub);
      }
      text.put(direction);
      add(base, text.finish());
      // A row below the pin's: its path is the pin's, then `suffix`.
      const auto sub_row = [&](std::string_view suffix) {
        text.start(base.size() + suffix.size());
        text.put(base);
        text.put(suffix);
        return text.finish();
      };
      // Rows below the pin's in path order: "/Container", "/DefaultValue",
      // "/LinkedTo".
      if (pin->container_type != 0) {
        const std::string_view path = sub_row("/Container");
        const std::string number = std::to_string(pin->container_type);
        const std::string_view named = container_name(pin->container_type);
        const std::string_view shown = named.empty() ? std::string_view(number) : named;
        text.start(shown.size());
        text.put(shown);
        add(path, text.finish());
      }
      if (!pin->default_value.empty()) {
        const std::string_view path = sub_row("/DefaultValue");
        text.start(pin->default_value.size());
        text.put(pin->default_value);
        add(path, text.finish());
      }
      if (!pin->links.empty()) {
        links_text.clear();
        links.clear();
        for (const auto& l : pin->links) {
          links.emplace_back(links_text.size(), l.node.size() + 1 + l.pin.size());
          links_text.append(l.node).append(".").append(l.pin);
        }
        sorted_links.clear();
        for (const auto& [at, size] : links) sorted_links.push_back(std::string_view(links_text).substr(at, size));
        std::sort(sorted_links.begin(), sorted_links.end());
        sorted_links.erase(std::unique(sorted_links.begin(), sorted_links.end()), sorted_links.end());
        const std::string_view path = sub_row("/LinkedTo");
        std::size_t joined = 0;
        for (std::string_view l : sorted_links) joined += l.size();
        text.start(joined + 2 * (sorted_links.size() - 1));
        for (std::size_t l = 0; l < sorted_links.size(); ++l) {
          if (l != 0) text.put(", ");
          text.put(sorted_links[l]);
        }
        add(path, text.finish());
      }
    }
  }
}

// Whether any of a side's rows lies under an export's key ("<key>/..."),
// the pin rows both sides left out (of the records `left_out`, sorted)
// counted too.
bool rows_under(const SideRows& side, const std::vector<std::string_view>& left_out, std::string_view key) {
  // Their rows are "<record>/Pins[...": under the key of that record, and
  // under a key that stands before a "/" in it.
  if (std::binary_search(left_out.begin(), left_out.end(), key)) return true;
  const auto after = std::partition_point(left_out.begin(), left_out.end(), [&](std::string_view k) {
    return compare_joined(k, key, "/") < 0;
  });
  if (after != left_out.end() && after->size() > key.size() && after->starts_with(key) && (*after)[key.size()] == '/')
    return true;
  const auto under = [&](std::string_view path) {
    return path.size() > key.size() && path[key.size()] == '/' && path.substr(0, key.size()) == key;
  };
  // Both lists are in path order: the first path not below "<key>/" is
  // the only one that can lie under it.
  std::string first(key);
  first += '/';
  const auto& rows = side.properties.rows;
  const auto p = std::partition_point(rows.begin(), rows.end(), [&](const FlatRows::Row& r) {
    return side.properties.path_of(r) < first;
  });
  if (p != rows.end() && under(side.properties.path_of(*p))) return true;
  const auto q = std::partition_point(side.pins.begin(), side.pins.end(),
                                      [&](const FlatRow& r) { return r.path < std::string_view(first); });
  return q != side.pins.end() && under(q->path);
}

}  // namespace

UassetDiff diff_packages(std::optional<UassetPackage> old_side, std::optional<UassetPackage> new_side,
                         const std::optional<std::string>& stem, bool include_editor_internal) {
  UassetDiff diff;
  // The summary counts the map as read, before it is consumed.
  summarize(old_side, diff.exports_summary.old_present, diff.exports_summary.old_export_count,
            diff.exports_summary.old_parsed_clean, diff.exports_summary.old_property_count);
  summarize(new_side, diff.exports_summary.new_present, diff.exports_summary.new_export_count,
            diff.exports_summary.new_parsed_clean, diff.exports_summary.new_property_count);

  // Keyed together, so an export that did not change keeps one key.
  auto tables = [](const std::optional<UassetPackage>& side) {
    return side ? ExportTables{&side->exports, &side->imports} : ExportTables{};
  };
  // Named, not structured bindings: the lambdas below capture them, which
  // clang before 16 refuses for bindings (the fuzzers' build).
  const auto keys = joint_export_property_keys(tables(old_side), tables(new_side));
  const std::vector<std::string>& old_keys = keys.first;
  const std::vector<std::string>& new_keys = keys.second;
  const std::vector<std::string> old_node_keys =
      old_side ? node_row_keys(*old_side, old_keys) : std::vector<std::string>{};
  const std::vector<std::string> new_node_keys =
      new_side ? node_row_keys(*new_side, new_keys) : std::vector<std::string>{};
  ChangeCollector rows;
  const auto references_of = [](const std::optional<UassetPackage>& side) {
    return side ? ReferenceTables{&side->names, &side->imports, &side->exports} : ReferenceTables{};
  };
  ReferenceMatcher references(references_of(old_side), references_of(new_side));
  rows.graph_sets.add_node_keys(old_node_keys);
  rows.graph_sets.add_node_keys(new_node_keys);
  // Each side's rows are built beside the other's; each views the other's
  // where the other flattened a shared block, and both go together. Nothing
  // made later views them: they are freed once compared, before
  // the graph views are built (freed beside the building, both would be
  // held at once, and the peak would rise).
  auto old_rows = std::make_unique<SideRows>();
  auto new_rows = std::make_unique<SideRows>();
  std::vector<std::string> old_owner_keys, new_owner_keys;
  const std::size_t all_rows =
      (old_side ? old_side->properties.size() : 0) + (new_side ? new_side->properties.size() : 0);
  const bool large = all_rows >= kRowsWorthAThread;
  // Cheap but where names collide: each side beside the other.
  run_side_by_side_if(large, [&] { prepare_rows(old_side, old_keys, old_node_keys, old_owner_keys); },
                      [&] { prepare_rows(new_side, new_keys, new_node_keys, new_owner_keys); });
  // A block both sides hold alike is flattened once, by one side for both.
  const SharedBlocks shared =
      old_side && new_side ? find_shared_blocks(old_side->properties, new_side->properties) : SharedBlocks{};
  const bool sharing = shared.any();
  KeyedRecords old_records, new_records;
  const auto key_records = [&](const std::optional<UassetPackage>& side, const std::vector<std::string>& node_keys,
                               const std::vector<std::string>& owner_keys, const std::vector<std::string>& keys,
                               KeyedRecords& out) {
    if (!side) return;
    const PinRecords sets[2] = {{&side->nodes, &node_keys}, {&side->pin_owners, &owner_keys}};
    out = keyed_records(sets, side->properties, keys);
  };
  run_side_by_side_if(large, [&] { key_records(old_side, old_node_keys, old_owner_keys, old_keys, old_records); },
                      [&] { key_records(new_side, new_node_keys, new_owner_keys, new_keys, new_records); });
  // Records whose pins both sides hold alike make no pin rows on either.
  std::vector<std::string_view> pins_left_out;
  const std::uint64_t pin_rows_left_out =
      old_side && new_side ? leave_out_alike_pins(old_records, new_records, pins_left_out) : 0;
  // One thread a side: a side flattened in pieces on threads of their own
  // leaves each thread's part-filled pages of new paths behind, a few MB a
  // thread at the peak.
  run_side_by_side(
      [&] {
        flatten_side(old_side, sharing ? &shared.old_left_out : nullptr, *old_rows);
        pin_row_map(old_side, old_records, *old_rows);
      },
      [&] {
        flatten_side(new_side, sharing ? &shared.new_left_out : nullptr, *new_rows);
        pin_row_map(new_side, new_records, *new_rows);
      });
  if (sharing) {
    FlatRows& old_flat = old_rows->properties;
    FlatRows& new_flat = new_rows->properties;
    std::vector<FlatRows::Row> old_all, new_all;
    run_side_by_side_if(large, [&] { old_all = with_borrowed_rows(old_flat, new_flat, shared, true); },
                        [&] { new_all = with_borrowed_rows(new_flat, old_flat, shared, false); });
    old_flat.rows = std::move(old_all);
    old_flat.borrowed = &new_flat;
    new_flat.rows = std::move(new_all);
    new_flat.borrowed = &old_flat;
  }
  // What the graph views are built from is gathered beside the comparison
  // of the rows, which reads none of it (the graphs' names, renamed here,
  // are in no row).
  const bool any_nodes = (old_side && !old_side->nodes.empty()) || (new_side && !new_side->nodes.empty());
  NodeMap old_nodes, new_nodes;
  EdgeSet old_edges, new_edges;
  const auto gather_graphs = [&] {
    if (!any_nodes) return;
    name_shared_graphs_apart(
        old_side ? GraphNamingSide{&old_side->nodes, &old_side->exports, &old_keys} : GraphNamingSide{},
        new_side ? GraphNamingSide{&new_side->nodes, &new_side->exports, &new_keys} : GraphNamingSide{});
    // Each side's map and wires from the names given, each on a thread of its own.
    run_pieces(large ? 4 : 1, [&](std::size_t piece) {
      const auto part = [&](std::size_t k) { return !large || piece == k; };
      if (part(0) && old_side) old_nodes = node_map(old_side->nodes, old_node_keys);
      if (part(1) && new_side) new_nodes = node_map(new_side->nodes, new_node_keys);
      if (part(2)) old_edges = collect_graph_edges(old_side ? &*old_side : nullptr);
      if (part(3)) new_edges = collect_graph_edges(new_side ? &*new_side : nullptr);
    });
  };
  const auto compare_all = [&] {
    // The payload and table rows are gathered beside the property rows'
    // comparison in ranges, which is joined after them.
    const std::size_t pieces =
        pieces_for(old_rows->properties.rows.size() + new_rows->properties.rows.size(), kRowsWorthAThread);
    std::vector<ChangeCollector> parts;
    const auto extra_rows = [&] {
      const ExportsByKey exports = exports_by_key(old_side, old_keys, new_side, new_keys);
      compare_payloads(exports, references, rows);
      compare_export_fields(old_side, old_keys, new_side, new_keys, rows);
      compare_export_references(old_side, old_keys, new_side, new_keys, rows);
      compare_package_summaries(old_side, new_side, rows);
      compare_companions(old_side, new_side, rows);
      compare_imports(old_side, new_side, rows);
      compare_exports_without_rows(
          exports, [&](std::string_view key) { return rows_under(*old_rows, pins_left_out, key); },
          [&](std::string_view key) { return rows_under(*new_rows, pins_left_out, key); }, rows);
      rows.sort_extra();
    };
    if (pieces > 1) {
      run_side_by_side(extra_rows, [&] {
        parts = compare_rows_apart(*old_rows, *new_rows, include_editor_internal, references, rows, pieces);
      });
      for (ChangeCollector& part : parts) rows.join(std::move(part));
    } else {
      extra_rows();
      compare_rows(*old_rows, *new_rows, include_editor_internal, references, rows);
    }
    rows.stats.unchanged += pin_rows_left_out;
    rows.finish();
  };
  run_side_by_side_if(large, gather_graphs, compare_all);
  // The bytes kept for the comparison are done with: the graph views below
  // are built without them. Each side's bytes and rows are let go beside
  // the other's.
  const auto let_go = [&](std::optional<UassetPackage>& side, std::unique_ptr<SideRows>& side_rows) {
    side_rows.reset();
    if (!side) return;
    for (ExportInfo& info : side->export_infos) info.compared_bytes.reset();
    side->fingerprinted = FingerprintedBytes();
  };
  run_side_by_side_if(large, [&] { let_go(old_side, old_rows); }, [&] { let_go(new_side, new_rows); });

  // Graph views, from the graph sets of every row (before the cut).
  std::vector<std::string> view_notes;
  if (any_nodes) {
    const std::uint64_t budget = kGraphViewBudgetFloor + (old_side ? old_side->data_size : 0) +
                                 (new_side ? new_side->data_size : 0);
    GraphViews views = build_graph_views(old_nodes, new_nodes, old_edges, new_edges, rows.graph_sets.touched,
                                         rows.graph_sets.changed, budget);
    diff.graphs = std::move(views.merged);
    diff.graphs_old = std::move(views.old_side);
    diff.graphs_new = std::move(views.new_side);
    view_notes = std::move(views.notes);
  }

  unparsed_notes(old_side, new_side, diff.unparsed_notes);
  if (rows.total > kMaxChangeRows)
    diff.unparsed_notes.push_back("change list truncated to " + std::to_string(kMaxChangeRows) + " of " +
                                  std::to_string(rows.total) + " rows");
  for (auto& note : view_notes) diff.unparsed_notes.push_back(std::move(note));
  diff.changes = std::move(rows.kept);
  diff.stats = rows.stats;

  std::string cls;
  if (new_side && !new_side->exports.empty()) cls = asset_class_of_package(*new_side, stem);
  else if (old_side && !old_side->exports.empty()) cls = asset_class_of_package(*old_side, stem);
  diff.asset_class = cls.empty() ? "Unknown" : cls;
  return diff;
}

}  // namespace tw::uasset
