#include "uasset/diff/row_comparison.hpp"

#include <algorithm>

#include "core/side_by_side.hpp"
#include "core/text.hpp"

namespace tw::uasset {
namespace {

constexpr std::string_view kEditorInternalFields[] = {
    "NodePosX", "NodePosY", "NodeGuid", "GraphGuid", "PersistentGuid", "VarGuid", "LastEditedDocuments",
    "ShowPinForProperties", "MaterialExpressionEditorX", "MaterialExpressionEditorY", "EditorX", "EditorY",
};

// " #" and eight hex digits before the closing ">" of a value shown by its
// fingerprint; the text before them is its type and size.
constexpr std::size_t kFingerprintTail = 11;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The fingerprint of such a value; empty for any other text.
std::string_view fingerprint_of(std::string_view value) {
  if (value.size() <= kFingerprintTail || value.front() != '<' || value.back() != '>') return {};
  const std::string_view tail = value.substr(value.size() - kFingerprintTail);
  if (tail[0] != ' ' || tail[1] != '#') return {};
  const std::string_view digits = tail.substr(2, 8);
  if (!std::all_of(digits.begin(), digits.end(), is_hex_digit)) return {};
  return digits;
}

// Two values shown by fingerprints of one type and size, whose kept bytes
// differ only in references that name the same.
bool same_fingerprinted(std::string_view a, std::string_view b, const SideRows& old_side,
                        const SideRows& new_side, ReferenceMatcher& references) {
  const std::string_view fa = fingerprint_of(a);
  const std::string_view fb = fingerprint_of(b);
  if (fa.empty() || fb.empty() || a.size() != b.size() ||
      a.substr(0, a.size() - kFingerprintTail) != b.substr(0, b.size() - kFingerprintTail))
    return false;
  if (!old_side.fingerprinted || !new_side.fingerprinted) return false;
  const std::string* ba = old_side.fingerprinted->find(fa);
  const std::string* bb = new_side.fingerprinted->find(fb);
  return ba && bb && references.equivalent(*ba, *bb);
}

// A value shown by one fingerprint on both sides whose kept bytes differ
// all the same: eight hex digits can be met by other bytes, by chance or
// by design, and the bytes decide.
bool fingerprint_hides_change(std::string_view text, const SideRows& old_side, const SideRows& new_side,
                              ReferenceMatcher& references) {
  const std::string_view fp = fingerprint_of(text);
  if (fp.empty() || !old_side.fingerprinted || !new_side.fingerprinted) return false;
  const std::string* ba = old_side.fingerprinted->find(fp);
  const std::string* bb = new_side.fingerprinted->find(fp);
  return ba && bb && *ba != *bb && !references.equivalent(*ba, *bb);
}


// The keys of an order, each with its brackets.
std::vector<std::string_view> order_keys(std::string_view keys) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from < keys.size()) {
    std::size_t close = keys.find(']', from);
    if (close == std::string_view::npos) close = keys.size() - 1;
    out.push_back(keys.substr(from, close + 1 - from));
    from = close + 1;
  }
  return out;
}

// The keys of `keys` that `others` (sorted) holds too, in their order.
std::vector<std::string_view> kept_in(const std::vector<std::string_view>& keys,
                                      const std::vector<std::string_view>& others) {
  std::vector<std::string_view> out;
  for (std::string_view k : keys)
    if (std::binary_search(others.begin(), others.end(), k)) out.push_back(k);
  return out;
}

// Whether an array on both sides changed the order of its elements: the
// elements it kept (by their keys) stand in another order, whether or not
// others came or went.
bool reordered(std::string_view path, std::string_view old_value, std::string_view new_value,
               const SideRows& old_side, const SideRows& new_side, std::optional<std::string_view>& old_order,
               std::optional<std::string_view>& new_order) {
  // Most values are no container's: one byte tells.
  if (old_value.empty() || old_value.front() != '<') return false;
  if (!starts_with(old_value, "<array of ") || !starts_with(new_value, "<array of ")) return false;
  old_order = old_side.orders.find(path);
  new_order = new_side.orders.find(path);
  if (!old_order || !new_order || *old_order == *new_order) return false;
  const std::vector<std::string_view> a = order_keys(*old_order);
  const std::vector<std::string_view> b = order_keys(*new_order);
  std::vector<std::string_view> sorted_a = a, sorted_b = b;
  std::sort(sorted_a.begin(), sorted_a.end());
  std::sort(sorted_b.begin(), sorted_b.end());
  return kept_in(a, sorted_b) != kept_in(b, sorted_a);
}

// The class of the export whose key is `key` ("<name>(<class>)", possibly
// qualified "<name>(<class> in <outer>)" or "<name>(<class> #2)").
std::string_view class_of_key(std::string_view key) {
  const std::size_t open = key.find('(');
  if (open == std::string_view::npos || key.empty() || key.back() != ')') return {};
  std::string_view cls = key.substr(open + 1, key.size() - open - 2);
  for (std::string_view cut : {std::string_view(" in "), std::string_view(" #")})
    if (const std::size_t at = cls.find(cut); at != std::string_view::npos) cls = cls.substr(0, at);
  return cls;
}

}  // namespace

bool is_editor_internal_path(std::string_view path) {
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(from, slash - from);
    segment = segment.substr(0, segment.find('['));
    for (std::string_view field : kEditorInternalFields)
      if (segment == field) return true;
    from = slash + 1;
  }
  return false;
}

bool is_editor_ordered_array(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view field = path.substr(slash + 1);
  const std::string_view key = path.substr(0, slash);
  // A property of the export itself, not of a struct or element below it.
  const std::size_t open = key.find('(');
  if (open == std::string_view::npos || key.find('/', open) != std::string_view::npos) return false;
  const std::string_view cls = class_of_key(key);
  if (field == "Nodes") return ends_with(cls, "Graph");
  if (field == "AllNodes") return cls == "SimpleConstructionScript";
  if (field == "AllWidgets") return cls == "WidgetTree";
  return false;
}

std::string array_order_text(std::string_view keys) {
  std::string out = "<order ";
  bool first = true;
  for (std::string_view key : order_keys(keys)) {
    if (!first) out += ", ";
    first = false;
    out += key;
  }
  out += ">";
  return out;
}

namespace {

// A side's rows in path order, its property and pin rows merged as they are
// walked; a pin row replaces the property row of its path.
class RowCursor {
 public:
  explicit RowCursor(const SideRows& side)
      : props_(side.properties),
        props_end_(side.properties.rows.size()),
        q_(side.pins.data()),
        q_end_(q_ + side.pins.size()) {
    settle();
  }
  // The rows whose paths lie in [from, to); an empty `to` for no end.
  RowCursor(const SideRows& side, std::string_view from, std::string_view to)
      : props_(side.properties), props_end_(side.properties.rows.size()), q_end_(side.pins.data() + side.pins.size()) {
    const auto& rows = props_.rows;
    p_ = static_cast<std::size_t>(std::partition_point(rows.begin(), rows.end(), [&](const FlatRows::Row& r) {
                                    return props_.path_of(r) < from;
                                  }) -
                                  rows.begin());
    q_ = std::partition_point(side.pins.data(), q_end_, [&](const FlatRow& r) { return r.path < from; });
    if (!to.empty()) {
      props_end_ = static_cast<std::size_t>(
          std::partition_point(rows.begin() + static_cast<std::ptrdiff_t>(p_), rows.end(),
                               [&](const FlatRows::Row& r) { return props_.path_of(r) < to; }) -
          rows.begin());
      q_end_ = std::partition_point(q_, q_end_, [&](const FlatRow& r) { return r.path < to; });
    }
    settle();
  }
  bool done() const { return done_; }
  const FlatRow* operator->() const { return &at_; }
  const FlatRow& operator*() const { return at_; }
  RowCursor& operator++() {
    if (on_pin_) ++q_;
    else ++p_;
    settle();
    return *this;
  }

 private:
  void settle() {
    on_pin_ = false;
    const bool props_left = p_ < props_end_;
    if (props_left) at_ = props_.row(p_);
    if (q_ == q_end_) {
      done_ = !props_left;
      return;
    }
    done_ = false;
    if (props_left) {
      const int c = at_.path.compare(q_->path);
      if (c < 0) return;
      if (c == 0) ++p_;
    }
    at_ = *q_;
    on_pin_ = true;
  }

  const FlatRows& props_;
  std::size_t p_ = 0;
  std::size_t props_end_;
  const FlatRow* q_ = nullptr;
  const FlatRow* q_end_;
  FlatRow at_;
  bool on_pin_ = false;
  bool done_ = true;
};

}  // namespace

namespace {

// The rows of a block both sides hold alike are one side's on both: their
// texts are told equal without reading them, and such an array's elements
// stand in one order on both sides.
bool one_text(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

bool same_text(std::string_view a, std::string_view b) { return one_text(a, b) || a == b; }

int compare_paths(std::string_view a, std::string_view b) {
  return a.data() == b.data() && a.size() == b.size() ? 0 : a.compare(b);
}

}  // namespace

namespace {

void compare_range(RowCursor o, RowCursor n, const SideRows& old_side, const SideRows& new_side,
                   bool include_editor_internal, ReferenceMatcher& references, ChangeCollector& out) {
  while (!o.done() || !n.done()) {
    // One comparison tells the three cases apart.
    const int order = o.done() ? 1 : n.done() ? -1 : compare_paths(o->path, n->path);
    const bool take_old = order < 0;
    const bool take_new = order > 0;
    if (!take_old && !take_new) {
      std::optional<std::string_view> old_order, new_order;
      if (!one_text(o->value, n->value) &&
          reordered(o->path, o->value, n->value, old_side, new_side, old_order, new_order)) {
        const bool hidden =
            !include_editor_internal && (is_editor_internal_path(o->path) || is_editor_ordered_array(o->path));
        // An array whose count changed as well shows its two orders, which
        // give the counts too; but for an order that is bookkeeping, its
        // count change is shown as it is.
        if (o->value == n->value || !hidden) {
          if (hidden) {
            ++out.stats.ignored;
          } else {
            const std::string old_text = array_order_text(*old_order);
            const std::string new_text = array_order_text(*new_order);
            out.add_property(o->path, ChangeKind::changed, old_text, new_text);
          }
          ++o;
          ++n;
          continue;
        }
      }
      const bool unchanged =
          same_text(o->value, n->value) && !fingerprint_hides_change(o->value, old_side, new_side, references);
      if (unchanged || same_fingerprinted(o->value, n->value, old_side, new_side, references)) {
        ++out.stats.unchanged;
        ++o;
        ++n;
        continue;
      }
    }
    const std::string_view path = take_new ? n->path : o->path;
    if (!include_editor_internal && is_editor_internal_path(path)) {
      ++out.stats.ignored;
    } else if (take_old) {
      out.add_property(path, ChangeKind::removed, o->value, std::nullopt);
    } else if (take_new) {
      out.add_property(path, ChangeKind::added, std::nullopt, n->value);
    } else {
      out.add_property(path, ChangeKind::changed, o->value, n->value);
    }
    if (!take_new) ++o;
    if (!take_old) ++n;
  }
}

}  // namespace

std::vector<ChangeCollector> compare_rows_apart(const SideRows& old_side, const SideRows& new_side,
                                                bool include_editor_internal, ReferenceMatcher& references,
                                                const ChangeCollector& whole, std::size_t pieces) {
  // Ranges of paths, cut at the old side's rows, each compared into a
  // collector of its own.
  const auto& rows = old_side.properties.rows;
  pieces = std::min(pieces, rows.size() / 2 + 1);
  std::vector<std::string_view> cuts;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::string_view at = old_side.properties.path_of(rows[rows.size() * p / pieces]);
    // An empty `to` would mean no end: the first path, if empty, cuts nothing.
    if (!at.empty() && (cuts.empty() || cuts.back() < at)) cuts.push_back(at);
  }
  std::vector<ChangeCollector> parts;
  parts.reserve(cuts.size() + 1);
  for (std::size_t p = 0; p <= cuts.size(); ++p) parts.push_back(whole.piece());
  run_pieces(parts.size(), [&](std::size_t p) {
    const std::string_view from = p == 0 ? std::string_view() : cuts[p - 1];
    const std::string_view to = p == cuts.size() ? std::string_view() : cuts[p];
    compare_range(RowCursor(old_side, from, to), RowCursor(new_side, from, to), old_side, new_side,
                  include_editor_internal, references, parts[p]);
  });
  return parts;
}

void compare_rows(const SideRows& old_side, const SideRows& new_side, bool include_editor_internal,
                  ReferenceMatcher& references, ChangeCollector& out, std::size_t pieces) {
  if (pieces <= 1) {
    compare_range(RowCursor(old_side), RowCursor(new_side), old_side, new_side, include_editor_internal, references,
                  out);
    return;
  }
  for (ChangeCollector& part :
       compare_rows_apart(old_side, new_side, include_editor_internal, references, out, pieces))
    out.join(std::move(part));
}

}  // namespace tw::uasset
