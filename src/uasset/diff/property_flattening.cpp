#include "uasset/diff/property_flattening.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "uasset/parser/run_merge_order.hpp"
#include "uasset/parser/tagged_properties.hpp"

namespace tw::uasset {
namespace {

constexpr std::size_t kMaxPasses = 8;
constexpr std::size_t kMaxKeyChars = 64;

// In priority order: the first of these that an element has names it.
constexpr std::string_view kIdentityFields[] = {
    "VarName",  "Name",       "PropertyName", "ObjectName", "ComponentPropertyName",
    "FunctionName", "MemberName", "VariableName",
};

// Bytes of the UTF-8 sequence starting at s[i]; an invalid or cut sequence
// counts as one byte, so every byte belongs to exactly one character.
std::size_t char_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if (lead >= 0xF0 && lead <= 0xF4) n = 4;
  else if (lead >= 0xE0) n = lead <= 0xEF ? 3 : 1;
  else if (lead >= 0xC2) n = 2;
  if (n == 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool plain_key_byte(char c) { return static_cast<unsigned char>(c) < 0x80 && c != '/' && c != '[' && c != ']'; }

// Appends sanitize_key_segment(text) to `out`.
void append_key_segment(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  // Most keys are short plain ASCII, kept as they are: one append.
  if (text.size() <= kMaxKeyChars) {
    bool plain = true, digits = !text.empty();
    for (const char c : text) {
      plain = plain && plain_key_byte(c);
      digits = digits && c >= '0' && c <= '9';
    }
    if (plain) {
      if (digits) out.append("n:", 2);
      out.append(text.data(), text.size());
      return;
    }
  }
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < kMaxKeyChars) {
    // A run of ASCII bytes kept as they are goes in at once.
    std::size_t j = i;
    while (j < text.size() && chars < kMaxKeyChars && plain_key_byte(text[j])) {
      ++j;
      ++chars;
    }
    out.append(text.data() + i, j - i);
    i = j;
    if (i == text.size() || chars == kMaxKeyChars) break;
    const std::size_t n = char_length(text, i);
    const char c = text[i];
    if (n == 1 && (c == '/' || c == '[' || c == ']')) out.push_back('_');
    else out.append(text, i, n);
    i += n;
    ++chars;
  }
  if (all_ascii_digits(std::string_view(out).substr(start))) out.insert(start, "n:");
}

struct IndexSegment {
  std::size_t open = 0;  // position of '['
  std::uint64_t index = 0;
};

std::uint64_t saturating_decimal(std::string_view digits) {
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (kMax - d) / 10) return kMax;
    v = v * 10 + d;
  }
  return v;
}

// The first "[<digits>]" of the path whose prefix is not a map's own row
// (a map's entries are keyed by the map's keys, which may be integers: such
// a segment is a key, not a position) nor a fixed-size array's (whose
// elements are positions that mean something: an axis, a quality level).
// The paths of the map and fixed-size array rows as a pass starts. Entries
// come in runs under one map or array, so the last answer is kept.
class MapRows {
 public:
  void insert(std::string_view path) { paths_.insert(path); }
  void reserve(std::size_t n) { paths_.reserve(n); }
  bool holds(std::string_view path) {
    if (paths_.empty()) return false;
    if (!asked_ || path != last_) {
      asked_ = true;
      last_ = path;
      last_held_ = paths_.count(path) != 0;
    }
    return last_held_;
  }

 private:
  std::unordered_set<std::string_view> paths_;
  std::string_view last_;
  bool asked_ = false;
  bool last_held_ = false;
};

std::optional<IndexSegment> first_index_segment(const std::string& path, MapRows& map_rows) {
  std::size_t from = 0;
  while (true) {
    const std::size_t open = path.find('[', from);
    if (open == std::string::npos) return std::nullopt;
    std::size_t i = open + 1;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
    if (i > open + 1 && i < path.size() && path[i] == ']') {
      if (!map_rows.holds(std::string_view(path).substr(0, open)))
        return IndexSegment{open, saturating_decimal(std::string_view(path).substr(open + 1, i - open - 1))};
      from = i + 1;
      continue;
    }
    from = open + 1;
  }
}

// An entry with an index segment; kept small, as there may be millions.
struct Located {
  std::size_t entry;
  std::uint32_t open;  // paths are far shorter than 4 GiB
  std::uint32_t group;
  std::uint64_t index;
};

// A row as the input map held it: its strings are moved out of the map's
// nodes, never copied.
using Entry = std::pair<std::string, std::string>;

// An array's order as a pass found it: the list entry of its own row.
struct FoundOrder {
  std::size_t entry;
  std::size_t offset, size;
};

// What the passes look at, found once: values never change, and only an
// entry that had an index segment in one pass can have one in the next
// (the rows of a map or a fixed-size array are rewritten as the entries
// under them are, so what a scan skipped stays skipped).
struct PassRows {
  std::vector<std::size_t> map_like;  // "<map ..." and fixed-size array rows
  std::vector<std::size_t> arrays;    // "<array of ..." rows, when orders are kept
  std::vector<std::uint32_t> active;  // in list order (the list is bounded to 32 bits)
  std::vector<Located> found;

  PassRows(const std::vector<Entry>& list, const std::vector<std::uint32_t>& kept, bool orders) {
    active.reserve(kept.size());
    for (const std::uint32_t i : kept) {
      const std::string& value = list[i].second;
      // Only a row of a container starts with "<": most are told by one byte.
      if (!value.empty() && value.front() == '<') {
        if (value.compare(0, 5, "<map ") == 0 || value.compare(0, kFixedArrayRow.size(), kFixedArrayRow) == 0)
          map_like.push_back(i);
        if (orders && value.compare(0, 10, "<array of ") == 0) arrays.push_back(i);
      }
      active.push_back(i);
    }
  }
};

// One pass; false when no entry had an index segment.
bool run_pass(std::vector<Entry>& list, PassRows& rows, ArrayOrders* orders, std::vector<FoundOrder>& found_orders) {
  // The map and fixed-size array rows as the list stands at the start of
  // the pass. Views into the paths stay valid: no path is rewritten before
  // all are located.
  std::vector<Located>& found = rows.found;
  found.clear();
  // Room for every entry that may be found, taken once: grown step by step
  // the list would leave a trail of freed copies behind it.
  found.reserve(rows.active.size());
  {
    MapRows map_rows;
    map_rows.reserve(rows.map_like.size());
    for (std::size_t i : rows.map_like) map_rows.insert(list[i].first);
    for (const std::uint32_t i : rows.active)
      if (auto seg = first_index_segment(list[i].first, map_rows))
        found.push_back({i, static_cast<std::uint32_t>(seg->open), 0, seg->index});
  }
  rows.active.clear();
  for (const Located& l : found) rows.active.push_back(static_cast<std::uint32_t>(l.entry));
  if (found.empty()) return false;

  auto prefix_of = [&](const Located& l) { return std::string_view(list[l.entry].first).substr(0, l.open); };
  // Prefix groups are independent of each other (the repeat counter is per
  // group), so they are told apart by hashing and need no bytewise order;
  // within a group, elements go by index and the entries of an element
  // keep their list order (the entry's position breaks ties).
  // Each group's array row (the entry whose path is the prefix), found
  // while no path has been rewritten yet.
  constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  std::vector<std::size_t> array_row_of_group;
  std::size_t group_count = 0;
  {
    std::unordered_map<std::string_view, std::uint32_t> group_of;
    // An element's entries, and an array's elements, mostly come one after
    // another: the group before is tried first.
    std::string_view last_prefix;
    std::uint32_t last_group = 0;
    bool any = false;
    for (Located& l : found) {
      const std::string_view prefix = prefix_of(l);
      if (!any || prefix != last_prefix) {
        any = true;
        last_prefix = prefix;
        last_group = group_of.try_emplace(prefix, static_cast<std::uint32_t>(group_of.size())).first->second;
      }
      l.group = last_group;
    }
    if (orders) {
      std::unordered_map<std::string_view, std::size_t> array_rows;
      array_rows.reserve(rows.arrays.size());
      for (std::size_t i : rows.arrays) array_rows.emplace(list[i].first, i);
      array_row_of_group.assign(group_of.size(), kNoRow);
      for (const auto& [prefix, group] : group_of)
        if (auto it = array_rows.find(prefix); it != array_rows.end()) array_row_of_group[group] = it->second;
    }
    group_count = group_of.size();
  }
  // By group, index, entry: the entries come in list order, so they are
  // dealt out to their groups in that order (unless each group's already
  // come together, as they mostly do) and each group is then put in index
  // order, stably.
  {
    std::vector<std::size_t> starts(group_count + 1, 0);
    for (const Located& l : found) ++starts[l.group + 1];
    for (std::size_t g = 0; g < group_count; ++g) starts[g + 1] += starts[g];
    const auto by_group = [](const Located& a, const Located& b) { return a.group < b.group; };
    if (!std::is_sorted(found.begin(), found.end(), by_group)) {
      std::vector<Located> dealt(found.size());
      std::vector<std::size_t> at(starts.begin(), starts.end() - 1);
      for (const Located& l : found) dealt[at[l.group]++] = l;
      found.swap(dealt);
    }
    const auto by_index = [](const Located& a, const Located& b) { return a.index < b.index; };
    for (std::size_t g = 0; g < group_count; ++g) {
      const auto first = found.begin() + static_cast<std::ptrdiff_t>(starts[g]);
      const auto last = found.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]);
      if (!std::is_sorted(first, last, by_index)) std::stable_sort(first, last, by_index);
    }
  }

  // Reused across groups (cleared, not rebuilt). The repeat counter views
  // the elements' identities, which stay where they are while it is used.
  std::unordered_map<std::string_view, std::uint64_t> repeats;
  // A small group's repeats are counted in a list, with no table to fill.
  constexpr std::size_t kFewElements = 16;
  std::vector<std::pair<std::string_view, std::uint64_t>> few_repeats;
  std::unordered_set<std::string> used;
  struct Element {
    std::size_t begin, end;  // its entries, members[begin, end)
    std::optional<std::string> identity;
    bool plain = true;
  };
  std::vector<Element> elements;

  for (std::size_t g = 0; g < found.size();) {
    std::size_t g_end = g + 1;
    while (g_end < found.size() && found[g_end].group == found[g].group) ++g_end;
    const std::span<const Located> members(found.data() + g, g_end - g);
    const std::uint32_t group = found[g].group;
    g = g_end;
    const std::string prefix(prefix_of(members.front()));
    const std::size_t open = prefix.size();

    // The identity of each element first, so that the repeat numbering
    // below knows whether any identity could meet a numbered one.
    elements.clear();
    bool any_hash = false;
    for (std::size_t e = 0; e < members.size();) {
      const std::uint64_t index = members[e].index;
      std::size_t e_end = e;
      while (e_end < members.size() && members[e_end].index == index) ++e_end;
      Element el{e, e_end, std::nullopt, true};
      e = e_end;
      // "<prefix>[<index>]", which every entry of a plain element starts
      // with: the members share the prefix, so only the segment is read.
      char digits[24];
      const std::size_t digits_size =
          static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits);
      const std::string_view index_text(digits, digits_size);
      const std::size_t element_path_size = open + digits_size + 2;
      for (std::size_t k = el.begin; k < el.end; ++k) {
        const std::string& p = list[members[k].entry].first;
        if (p.size() < element_path_size || p.compare(open + 1, digits_size, index_text) != 0 ||
            p[open + 1 + digits_size] != ']')
          el.plain = false;
      }
      if (!el.plain) {  // written with leading zeros, or saturated: left alone
        elements.push_back(std::move(el));
        continue;
      }
      // The entry of the first identity field (in priority order) that the
      // element has, of the entries directly below it: one look at each.
      bool from_field = false;
      std::size_t best_field = std::size(kIdentityFields), best_entry = 0;
      for (std::size_t k = el.begin; k < el.end; ++k) {
        const std::string& p = list[members[k].entry].first;
        if (p.size() <= element_path_size + 1 || p[element_path_size] != '/') continue;
        const std::string_view name = std::string_view(p).substr(element_path_size + 1);
        for (std::size_t f = 0; f < best_field; ++f)
          if (name == kIdentityFields[f]) {
            best_field = f;
            best_entry = k;
            break;
          }
      }
      if (best_field != std::size(kIdentityFields)) {
        from_field = true;
        std::string key = sanitize_key_segment(list[members[best_entry].entry].second);
        // A leading "#" is doubled: the final step turns "[#" back into
        // "[", which gives it back instead of making the identity look
        // like a positional segment.
        if (!key.empty() && key.front() == '#') key.insert(key.begin(), '#');
        if (!key.empty()) el.identity = std::move(key);
      }
      if (!from_field && el.end - el.begin == 1 &&
          list[members[el.begin].entry].first.size() == element_path_size)
        append_key_segment(el.identity.emplace("="), list[members[el.begin].entry].second);
      if (el.identity && el.identity->find('#') != std::string::npos) any_hash = true;
      elements.push_back(std::move(el));
    }

    repeats.clear();
    few_repeats.clear();
    used.clear();
    const auto repeat_count = [&](std::string_view identity) -> std::uint64_t& {
      if (elements.size() > kFewElements) return repeats[identity];
      for (auto& [seen, count] : few_repeats)
        if (seen == identity) return count;
      return few_repeats.emplace_back(identity, 0).second;
    };
    // Only a group with two keyed elements can show another order.
    std::string* order = nullptr;
    const std::size_t order_start = orders ? orders->keys.size() : 0;
    if (orders && array_row_of_group[group] != kNoRow &&
        std::count_if(elements.begin(), elements.end(),
                      [](const Element& el) { return el.plain && el.identity; }) >= 2)
      order = &orders->keys;
    std::string segment;
    for (Element& el : elements) {
      if (!el.plain) continue;
      const std::uint64_t index = members[el.begin].index;
      char digits[24];
      const std::size_t digits_size =
          static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits);
      if (el.identity) {
        if (elements.size() == 1) {
          segment = std::move(*el.identity);
        } else {
          std::uint64_t& count = repeat_count(*el.identity);
          ++count;
          segment = *el.identity;
          if (count != 1) segment.append("#").append(std::to_string(count));
          // A numbered identity (X#2) could land on an element whose own
          // identity is X#2: only possible when some identity holds a "#".
          if (any_hash) {
            while (used.count(segment)) segment = *el.identity + "#" + std::to_string(++count);
            used.insert(segment);
          }
        }
      } else {
        segment.assign("#").append(std::string_view(digits, digits_size));
      }
      // As the final paths write it: a fallback's "#" (or an identity's
      // doubled one) dropped.
      if (order) {
        order->push_back('[');
        order->append(segment, segment.front() == '#' ? 1 : 0);
        order->push_back(']');
      }
      // "<prefix>[<index>]<rest>" becomes "<prefix>[<segment>]<rest>", made
      // at its size: a string grown in place would take twice the room.
      for (std::size_t k = el.begin; k < el.end; ++k) {
        std::string& p = list[members[k].entry].first;
        std::string rewritten;
        rewritten.reserve(p.size() - digits_size + segment.size());
        rewritten.append(p, 0, open + 1).append(segment).append(p, open + 1 + digits_size, std::string::npos);
        p = std::move(rewritten);
      }
    }
    if (order) found_orders.push_back({array_row_of_group[group], order_start, order->size() - order_start});
  }
  return true;
}

void drop_fallback_marks(std::string& path) {
  std::size_t at = path.find("[#", 0, 2);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(path.size());
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(path, from, at + 1 - from);
    from = at + 2;
    at = path.find("[#", from, 2);
  }
  out.append(path, from, std::string::npos);
  path = std::move(out);
}

}  // namespace

std::string sanitize_key_segment(std::string_view text) {
  std::string out;
  append_key_segment(out, text);
  return out;
}

std::optional<std::string_view> ArrayOrders::find(std::string_view path) const {
  const auto it = std::lower_bound(arrays.begin(), arrays.end(), path,
                                   [](const Array& a, std::string_view p) { return a.path < p; });
  if (it == arrays.end() || it->path != path) return std::nullopt;
  return std::string_view(keys).substr(it->offset, it->size);
}

FlatRows flatten_property_rows(PropertyRows properties, ArrayOrders* orders, const std::vector<bool>* left_out) {
  FlatRows out;
  std::vector<Entry>& list = out.entries;
  // Rows name their entries in 31 bits (the last marks a borrowed entry):
  // more rows than that could not be held in memory anyway.
  if (properties.size() >= FlatRows::kBorrowed) throw std::bad_alloc();
  // The rows are already in path order: the entries are them, moved whole.
  list = std::move(properties).take();
  // The entries flattened, in list order.
  std::vector<std::uint32_t> kept;
  kept.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!left_out || !(*left_out)[i]) kept.push_back(static_cast<std::uint32_t>(i));
  if (orders) *orders = ArrayOrders{};
  std::vector<FoundOrder> found_orders;
  {
    PassRows rows(list, kept, orders != nullptr);
    for (std::size_t pass = 0; pass < kMaxPasses; ++pass)
      if (!run_pass(list, rows, orders, found_orders)) break;
  }
  std::sort(found_orders.begin(), found_orders.end(),
            [](const FoundOrder& a, const FoundOrder& b) { return a.entry < b.entry; });
  for (const std::uint32_t i : kept) drop_fallback_marks(list[i].first);

  // The list is in path order but where a pass rekeyed an array's elements.
  const auto path_at = [&](std::size_t k) -> const std::string& { return list[kept[k]].first; };
  const std::vector<std::uint32_t> order =
      run_merge_order(kept.size(), [&](std::size_t a, std::size_t b) { return path_at(a) < path_at(b); });
  out.rows.reserve(order.size());
  for (std::size_t k = 0; k < order.size();) {
    // Two rows on one path: the later one in the list wins.
    std::size_t last = k;
    while (last + 1 < order.size() && path_at(order[last + 1]) == path_at(order[k])) ++last;
    out.rows.push_back({kept[order[k]], kept[order[last]]});
    k = last + 1;
  }
  if (orders) {
    // The entries stay where they are: the array row's own key is a view that
    // lasts as long as the rows.
    for (const FoundOrder& f : found_orders) orders->arrays.push_back({list[f.entry].first, f.offset, f.size});
    // By path; of two arrays on one path the later one, as for their rows.
    std::stable_sort(orders->arrays.begin(), orders->arrays.end(),
                     [](const ArrayOrders::Array& a, const ArrayOrders::Array& b) { return a.path < b.path; });
    auto last = std::unique(orders->arrays.rbegin(), orders->arrays.rend(),
                            [](const ArrayOrders::Array& a, const ArrayOrders::Array& b) { return a.path == b.path; });
    orders->arrays.erase(orders->arrays.begin(), last.base());
  }
  return out;
}

PropertyRows flatten_properties(PropertyRows properties, ArrayOrders* orders) {
  const FlatRows flat = flatten_property_rows(std::move(properties), orders);
  // The flat rows are in path order, each path once: one run.
  PropertyRows::Builder rows;
  for (std::size_t i = 0; i < flat.rows.size(); ++i) {
    const FlatRow row = flat.row(i);
    rows.add(std::string(row.path), std::string(row.value));
  }
  PropertyRows out = std::move(rows).finish();
  // Every array's row is one of the rows.
  if (orders)
    for (ArrayOrders::Array& a : orders->arrays) a.path = out.find(a.path)->first;
  return out;
}

}  // namespace tw::uasset
