#include "uasset/parser/graph_pins.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "uasset/parser/number_text.hpp"
#include "uasset/parser/pin_layout_by_version.hpp"
#include "uasset/parser/pin_type.hpp"

namespace tw::uasset {

namespace {

constexpr std::size_t kReservedPins = 64;
// Marker, owner, id, owner, id: what a pin header looks like.
constexpr std::uint64_t kHeaderWindow = 44;

std::int32_t load_i32(std::string_view data, std::uint64_t at) {
  return load_le<std::int32_t>(data.data() + static_cast<std::size_t>(at));
}

bool names_object(const PackageContext& ctx, std::int32_t index) {
  const std::int64_t i = index;
  return (i >= 1 && i <= static_cast<std::int64_t>(ctx.tables().export_names.size())) ||
         (i <= -1 && -i <= static_cast<std::int64_t>(ctx.tables().imports.size()));
}

// Lower-case hex of bytes in order, kept in the arena.
std::string_view keep_hex(TextArena& arena, std::string_view bytes) {
  char* const out = arena.allocate_text(bytes.size() * 2);
  write_hex(out, bytes);
  return {out, bytes.size() * 2};
}

PinIds::Id load_id(std::string_view bytes) {
  PinIds::Id id;
  std::memcpy(&id.hi, bytes.data(), 8);
  std::memcpy(&id.lo, bytes.data() + 8, 8);
  return id;
}

// One pin reference, checked: false for a null reference.
Result<bool> read_pin_ref_checked(PackageCursor& c, const PackageContext& ctx, std::int32_t& owner,
                                  std::string_view& id) {
  TW_TRY(std::int32_t marker, c.read_i32());
  if (marker == 1) return false;
  if (marker != 0) return fail("unexpected pin ref marker " + decimal(marker));
  TW_TRY(owner, c.read_i32());
  if (!names_object(ctx, owner)) return fail("implausible pin ref owner");
  TW_TRY(id, c.read_bytes(16));
  return true;
}

// The same, a null reference and a whole plausible one each in one bounds
// check; anything else by the checked reading from the same position.
Result<bool> read_pin_ref_raw(PackageCursor& c, const PackageContext& ctx, std::int32_t& owner,
                              std::string_view& id) {
  if (const char* p = c.peek(4)) {
    const std::int32_t marker = load_le<std::int32_t>(p);
    if (marker == 1) {
      c.set_position(c.position() + 4);
      return false;
    }
    if (marker == 0 && c.remaining() >= 24) {
      const std::int32_t target = load_le<std::int32_t>(p + 4);
      if (names_object(ctx, target)) {
        owner = target;
        id = std::string_view(p + 8, 16);
        c.set_position(c.position() + 24);
        return true;
      }
    }
  }
  return read_pin_ref_checked(c, ctx, owner, id);
}

// A reference whose target is not kept: only whether it is set.
Result<bool> skip_pin_ref(PackageCursor& c, const PackageContext& ctx) {
  std::int32_t owner = 0;
  std::string_view id;
  return read_pin_ref_raw(c, ctx, owner, id);
}

// The linked pins, gathered in `scratch` and kept in the arena. With `ids`,
// each link's pin stays empty and its raw id is kept there instead of as
// text.
Status read_pin_links(PackageCursor& c, const PackageContext& ctx, std::span<PinLink>& out,
                      std::vector<PinLink>& scratch, PinIds* ids, std::uint32_t pin_index) {
  TW_TRY(std::int32_t count, c.read_i32());
  if (count < 0 || count > kMaxPinLinks) return fail("implausible pin ref count " + decimal(count));
  scratch.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t owner = 0;
    std::string_view id;
    TW_TRY(bool set, read_pin_ref_raw(c, ctx, owner, id));
    if (!set) continue;
    if (ids) {
      ids->links.push_back(PinIds::Link{pin_index, static_cast<std::uint32_t>(scratch.size()), owner, load_id(id)});
      scratch.push_back(PinLink{package_index_kept(ctx, owner), std::string_view()});
    } else {
      scratch.push_back(PinLink{package_index_kept(ctx, owner), keep_hex(*ctx.arena, id)});
    }
  }
  out = ctx.arena->keep_array(std::span<const PinLink>(scratch));
  return {};
}

// Sub-pin references: checked and counted, not kept.
Result<std::int32_t> count_pin_refs(PackageCursor& c, const PackageContext& ctx) {
  TW_TRY(std::int32_t count, c.read_i32());
  if (count < 0 || count > kMaxSubPins) return fail("implausible pin ref count " + decimal(count));
  std::int32_t set = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    TW_TRY(bool is_set, skip_pin_ref(c, ctx));
    if (is_set) ++set;
  }
  return set;
}

// Reads one pin into `pin` (a fresh record); on failure `pin` is to be
// dropped.
Status read_pin(PackageCursor& c, const PackageContext& ctx, std::int32_t node_index, const PinLayout& layout,
                GraphPinRecord& pin, std::vector<PinLink>& scratch, PinIds* ids, std::uint32_t pin_index) {
  TextArena& arena = *ctx.arena;
  std::int32_t owner = 0, owner_again = 0;
  std::string_view id, id_again;
  // The whole header in one step; short of it, each read says what it lacks.
  if (const char* head = nullptr; c.take(40, head)) {
    owner = load_le<std::int32_t>(head);
    id = std::string_view(head + 4, 16);
    owner_again = load_le<std::int32_t>(head + 20);
    id_again = std::string_view(head + 24, 16);
  } else {
    TW_TRY(owner, c.read_i32());
    TW_TRY(id, c.read_bytes(16));
    TW_TRY(owner_again, c.read_i32());
    TW_TRY(id_again, c.read_bytes(16));
  }
  if (owner != node_index || owner_again != node_index || id != id_again) return fail("pin header mismatch");
  pin.id = keep_hex(arena, id);
  TW_TRY(pin.name, read_pin_name_kept(c, ctx, layout.names_as_strings));
  std::string friendly_scratch, default_scratch, text_scratch;
  TW_TRY(const PinText friendly, read_pin_text_view(c, ctx, layout, friendly_scratch));
  if (friendly.quoted) pin.display_name = arena.keep(friendly.body);
  if (layout.marker_a) TW_CHECK(c.skip(4));
  TW_CHECK(skip_fstring(c));  // tooltip
  TW_TRY(std::uint8_t direction, c.read_u8());
  if (direction > 1) return fail("implausible pin direction " + decimal(direction));
  pin.direction = direction;
  TW_TRY(PinType type, read_pin_type(c, ctx, pin_type_layout_of(layout)));
  pin.category = type.category;
  const std::int32_t sub_object = type.sub_category_object;
  if (sub_object != 0 && !names_object(ctx, sub_object)) return fail("implausible PinSubCategoryObject index");
  if (sub_object != 0) pin.sub_category_object = package_index_kept(ctx, sub_object);
  pin.container_type = type.container_type >= 4 ? 0 : type.container_type;
  TW_TRY(std::string_view default_value, read_fstring_view(c, default_scratch));
  TW_CHECK(skip_fstring(c));  // autogenerated default
  TW_TRY(std::int32_t default_object, c.read_i32());
  if (default_object != 0 && !names_object(ctx, default_object)) return fail("implausible DefaultObject index");
  TW_TRY(const PinText default_text, read_pin_text_view(c, ctx, layout, text_scratch));
  // The string, else the object, else a text shown in quotes.
  if (!default_value.empty()) {
    pin.default_value = arena.keep(default_value);
  } else if (default_object != 0) {
    pin.default_value = package_index_kept(ctx, default_object);
  } else if (default_text.quoted) {
    const std::size_t n = default_text.body.size() + 2;
    char* out = arena.allocate_text(n);
    out[0] = '"';
    // An empty body may have no bytes at all to copy from.
    if (!default_text.body.empty()) std::memcpy(out + 1, default_text.body.data(), default_text.body.size());
    out[n - 1] = '"';
    pin.default_value = std::string_view(out, n);
  } else if (!default_text.body.empty() && default_text.body.front() == '"') {
    pin.default_value = arena.keep(default_text.body);
  }
  const std::size_t links_before = ids ? ids->links.size() : 0;
  Status links = read_pin_links(c, ctx, pin.links, scratch, ids, pin_index);
  if (!links) {
    if (ids) ids->links.resize(links_before);
    return links;
  }
  // From here on a failure must also take back this pin's raw links.
  Status rest = [&]() -> Status {
    TW_TRY(std::int32_t sub_pins, count_pin_refs(c, ctx));
    pin.has_sub_pins = sub_pins > 0;
    TW_TRY(pin.has_parent_pin, skip_pin_ref(c, ctx));
    TW_TRY(bool pass_through, skip_pin_ref(c, ctx));
    (void)pass_through;
    TW_CHECK(c.skip(16));  // persistent GUID
    if (layout.marker_b) {
      TW_TRY(pin.flags, c.read_i32());
    }
    return {};
  }();
  if (!rest) {
    if (ids) ids->links.resize(links_before);
    return rest;
  }
  if (ids) ids->pins.push_back(load_id(id));
  pin.hidden = (pin.flags & 1) != 0 || pin.has_sub_pins;
  pin.advanced = (pin.flags & 16) != 0;
  return {};
}

// The first position after `failed_at` where a header of this node's pins
// fits, or nullopt.
std::optional<std::uint64_t> resynchronise(std::string_view data, std::uint64_t failed_at, std::uint64_t serial_end,
                                           std::int32_t node_index) {
  if (serial_end < kHeaderWindow) return std::nullopt;
  const std::uint64_t last = serial_end - kHeaderWindow;
  for (std::uint64_t w = failed_at + 1; w <= last; ++w) {
    if (load_i32(data, w + 4) != node_index || load_i32(data, w + 24) != node_index) continue;
    if (std::memcmp(data.data() + w + 8, data.data() + w + 28, 16) == 0) return w;
  }
  return std::nullopt;
}

}  // namespace

std::vector<PinLayout> pin_layouts_for(std::int32_t ue5_version) {
  if (ue5_version > 0)
    return {{28, true, true}, {28, true, false}, {24, false, true}, {20, false, true}, {16, false, true}};
  return {{24, false, true}, {20, false, true}, {16, false, true}, {28, true, true}, {28, true, false}};
}

namespace {

// pin_layouts_for without building a vector for every node.
const std::vector<PinLayout>& layouts_for(std::int32_t ue5_version) {
  static const std::vector<PinLayout> ue5 = pin_layouts_for(1);
  static const std::vector<PinLayout> ue4 = pin_layouts_for(0);
  return ue5_version > 0 ? ue5 : ue4;
}

Result<PinsRead> read_pins(std::string_view data, std::uint64_t start, std::uint64_t serial_end,
                           const PackageContext& ctx, std::int32_t node_index, const PinLayout& layout,
                           std::vector<PinLink>& scratch, PinIds* ids) {
  if (serial_end > data.size()) serial_end = data.size();
  if (ids) {
    ids->pins.clear();
    ids->links.clear();
  }
  PackageCursor c(data, serial_end, start);
  TW_TRY(std::int32_t trailer, c.read_i32());
  if (trailer == 1) {
    TW_CHECK(c.skip(16));
  } else if (trailer != 0) {
    return fail("unexpected object trailer");
  }
  TW_TRY(std::int32_t count, c.read_i32());
  if (count < 0 || count > kMaxPinSlots) return fail("implausible pin count " + decimal(count));
  PinsRead out;
  const std::size_t reserved = std::min<std::size_t>(static_cast<std::size_t>(count), kReservedPins);
  out.pins.reserve(reserved);
  if (ids) {
    // Most pins hold one link or none.
    ids->pins.reserve(reserved);
    ids->links.reserve(reserved);
  }
  for (std::int32_t slot = 0; slot < count; ++slot) {
    const std::uint64_t slot_at = c.position();
    Status read = [&]() -> Status {
      TW_TRY(std::int32_t marker, c.read_i32());
      if (marker == 1) return {};
      if (marker != 0) return fail("unexpected pin marker " + decimal(marker));
      GraphPinRecord& pin = out.pins.emplace_back();
      Status r = read_pin(c, ctx, node_index, layout, pin, scratch, ids,
                          static_cast<std::uint32_t>(out.pins.size() - 1));
      if (!r) out.pins.pop_back();
      return r;
    }();
    if (read) continue;
    out.clean = false;
    auto resume = resynchronise(data, slot_at, serial_end, node_index);
    if (!resume) break;
    c.set_position(*resume);
  }
  return out;
}

// Every attempt starts from the same arena mark, so that an attempt given
// up leaves nothing behind: a package's retained text is only that of the
// readings it keeps. When no layout reads clean the first one is read again
// (its texts were dropped with the later attempts).
PinsRead read_pins_any_layout(std::string_view data, std::uint64_t start, std::uint64_t serial_end,
                              const PackageContext& ctx, std::int32_t node_index, PinIds* ids) {
  TextArena& arena = *ctx.arena;
  const TextArena::Mark before = arena.mark();
  std::vector<PinLink> scratch;
  PinIds attempt;
  // A package older than these layouts is read first by the layout its
  // versions give.
  const std::vector<PinLayout>& tried = layouts_for(ctx.ue5_version);
  std::array<PinLayout, 6> order;
  std::size_t count = 0;
  if (const std::optional<PinLayout> older = pin_layout_for_versions(ctx)) order[count++] = *older;
  for (const PinLayout& layout : tried)
    if (count < order.size()) order[count++] = layout;
  const std::span<const PinLayout> layouts(order.data(), count);
  for (const PinLayout& layout : layouts) {
    arena.rewind(before);
    auto r = read_pins(data, start, serial_end, ctx, node_index, layout, scratch, ids ? &attempt : nullptr);
    if (r && r->clean) {
      if (ids) *ids = std::move(attempt);
      return std::move(*r);
    }
  }
  arena.rewind(before);
  PinsRead fallback;
  fallback.clean = false;
  auto first = read_pins(data, start, serial_end, ctx, node_index, layouts.front(), scratch, ids ? &attempt : nullptr);
  if (first) {
    fallback.pins = std::move(first->pins);
    if (ids) *ids = std::move(attempt);
  } else {
    arena.rewind(before);
    if (ids) *ids = PinIds{};
  }
  return fallback;
}

}  // namespace

Result<PinsRead> read_graph_pins(std::string_view data, std::uint64_t start, std::uint64_t serial_end,
                                 const PackageContext& ctx, std::int32_t node_index, const PinLayout& layout) {
  std::vector<PinLink> scratch;
  return read_pins(data, start, serial_end, ctx, node_index, layout, scratch, nullptr);
}

PinsRead read_node_pins(std::string_view data, std::uint64_t start, std::uint64_t serial_end, const PackageContext& ctx,
                        std::int32_t node_index) {
  return read_pins_any_layout(data, start, serial_end, ctx, node_index, nullptr);
}

PinsRead read_node_pins_with_ids(std::string_view data, std::uint64_t start, std::uint64_t serial_end,
                                 const PackageContext& ctx, std::int32_t node_index, PinIds& ids) {
  return read_pins_any_layout(data, start, serial_end, ctx, node_index, &ids);
}

namespace {

// A pin id as the reader writes it (32 lower-case hex digits) in two words;
// nullopt for any other text, which takes the slower exact path.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_pin_id(std::string_view id) {
  if (id.size() != 32) return std::nullopt;
  std::uint64_t words[2] = {0, 0};
  for (std::size_t i = 0; i < 32; ++i) {
    const char ch = id[i];
    std::uint64_t digit;
    if (ch >= '0' && ch <= '9')
      digit = static_cast<std::uint64_t>(ch - '0');
    else if (ch >= 'a' && ch <= 'f')
      digit = static_cast<std::uint64_t>(ch - 'a' + 10);
    else
      return std::nullopt;
    words[i / 16] = (words[i / 16] << 4) | digit;
  }
  return std::make_pair(words[0], words[1]);
}

// (node name, pin id) -> pin name, the later pin winning on an equal key.
// Names are interned and ids held as two words in an open-addressed table,
// so that a package of many pins resolves without a string key per pin.
class PinNameIndex {
 public:
  explicit PinNameIndex(const std::vector<GraphNodeRecord>& nodes) {
    std::size_t total = 0;
    for (const auto& n : nodes) total += n.pins.size();
    name_ids_.reserve(nodes.size());
    std::size_t capacity = 16;
    while (capacity < total * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const auto& n : nodes) {
      const std::uint32_t name = name_ids_.try_emplace(n.name, static_cast<std::uint32_t>(name_ids_.size())).first->second;
      for (const auto& p : n.pins) {
        if (auto id = parse_pin_id(p.id))
          insert(name, *id, &p.name);
        else
          odd_[{n.name, p.id}] = &p.name;
      }
    }
  }

  const std::string_view* find(std::string_view node, std::string_view id) {
    auto words = parse_pin_id(id);
    if (!words) {
      auto it = odd_.find({node, id});
      return it == odd_.end() ? nullptr : it->second;
    }
    // The links of one pin and of neighbouring pins mostly name the same
    // node, so the last name looked up is kept.
    if (!last_name_ || *last_name_ != node) {
      auto it = name_ids_.find(node);
      if (it == name_ids_.end()) return nullptr;
      last_name_ = it->first;
      last_id_ = it->second;
    }
    for (std::size_t i = slot_of(last_id_, *words);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.pin) return nullptr;
      if (s.name == last_id_ && s.hi == words->first && s.lo == words->second) return s.pin;
    }
  }

 private:
  struct Slot {
    std::uint64_t hi = 0, lo = 0;
    std::uint32_t name = 0;
    const std::string_view* pin = nullptr;
  };

  std::size_t slot_of(std::uint32_t name, const std::pair<std::uint64_t, std::uint64_t>& id) const {
    std::uint64_t h = id.first ^ (id.second * 0x9e3779b97f4a7c15ULL) ^ (static_cast<std::uint64_t>(name) << 32);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }

  void insert(std::uint32_t name, const std::pair<std::uint64_t, std::uint64_t>& id, const std::string_view* pin) {
    for (std::size_t i = slot_of(name, id);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.pin || (s.name == name && s.hi == id.first && s.lo == id.second)) {
        s = Slot{id.first, id.second, name, pin};
        return;
      }
    }
  }

  std::unordered_map<std::string_view, std::uint32_t> name_ids_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::map<std::pair<std::string_view, std::string_view>, const std::string_view*> odd_;
  std::optional<std::string_view> last_name_;
  std::uint32_t last_id_ = 0;
};

}  // namespace

namespace {

// (node name, raw pin id) -> pin name, the later pin winning on an equal
// key, for nodes read with their ids. Names are interned; a link's node
// name is looked up once per run of links to the same owner.
class RawPinNameIndex {
 public:
  RawPinNameIndex(const std::vector<GraphNodeRecord>& nodes, const std::vector<PinIds>& ids) {
    std::size_t total = 0;
    for (const auto& n : ids) total += n.pins.size();
    std::size_t capacity = 16;
    while (capacity < total * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    name_ids_.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size() && i < ids.size(); ++i) {
      const GraphNodeRecord& n = nodes[i];
      const std::uint32_t name =
          name_ids_.try_emplace(n.name, static_cast<std::uint32_t>(name_ids_.size())).first->second;
      const std::size_t count = std::min(n.pins.size(), ids[i].pins.size());
      for (std::size_t p = 0; p < count; ++p) insert(name, ids[i].pins[p], &n.pins[p].name);
    }
  }

  const std::string_view* find(std::string_view node, std::int32_t owner, const PinIds::Id& id) {
    // The owner's index decides its name, so a run of one owner needs one
    // lookup.
    if (!has_last_ || owner != last_owner_) {
      auto it = name_ids_.find(node);
      has_last_ = true;
      last_owner_ = owner;
      last_known_ = it != name_ids_.end();
      last_name_ = last_known_ ? it->second : 0;
    }
    if (!last_known_) return nullptr;
    for (std::size_t i = slot_of(last_name_, id);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.pin) return nullptr;
      if (s.name == last_name_ && s.id == id) return s.pin;
    }
  }

 private:
  struct Slot {
    PinIds::Id id;
    std::uint32_t name = 0;
    const std::string_view* pin = nullptr;
  };

  std::size_t slot_of(std::uint32_t name, const PinIds::Id& id) const {
    std::uint64_t h = id.hi ^ (id.lo * 0x9e3779b97f4a7c15ULL) ^ (static_cast<std::uint64_t>(name) << 32);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
  }

  void insert(std::uint32_t name, const PinIds::Id& id, const std::string_view* pin) {
    for (std::size_t i = slot_of(name, id);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.pin || (s.name == name && s.id == id)) {
        s = Slot{id, name, pin};
        return;
      }
    }
  }

  std::unordered_map<std::string_view, std::uint32_t> name_ids_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  bool has_last_ = false;
  bool last_known_ = false;
  std::int32_t last_owner_ = 0;
  std::uint32_t last_name_ = 0;
};

void sort_links(GraphPinRecord& p) {
  if (p.links.size() <= 1) return;
  std::sort(p.links.begin(), p.links.end(), [](const PinLink& a, const PinLink& b) {
    return a.node != b.node ? a.node < b.node : a.pin < b.pin;
  });
  p.links = p.links.first(static_cast<std::size_t>(std::unique(p.links.begin(), p.links.end()) - p.links.begin()));
}

}  // namespace

void resolve_pin_links(std::vector<GraphNodeRecord>& nodes, TextArena& arena) {
  // Only pin names are read from the index and only links are rewritten,
  // so the links can be resolved in place.
  PinNameIndex index(nodes);
  for (auto& n : nodes)
    for (auto& p : n.pins) {
      for (auto& link : p.links) {
        const std::string_view* name = index.find(link.node, link.pin);
        link.pin = name ? *name : arena.keep("pin:" + std::string(link.pin.substr(0, 8)));
      }
      sort_links(p);
    }
}

void resolve_pin_links_by_id(std::vector<GraphNodeRecord>& nodes, const std::vector<PinIds>& ids, TextArena& arena) {
  // Node names almost never repeat, and a node has few pins: a link whose
  // node name is held by one node only looks among that node's ids. Shared
  // names and large nodes take the index of every pin, built on first need.
  constexpr std::uint32_t kShared = UINT32_MAX;
  constexpr std::size_t kMaxScannedPins = 64;
  const std::size_t count = std::min(nodes.size(), ids.size());
  std::unordered_map<std::string_view, std::uint32_t> node_of_name;
  node_of_name.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto [it, added] = node_of_name.try_emplace(nodes[i].name, static_cast<std::uint32_t>(i));
    if (!added) it->second = kShared;
  }
  std::optional<RawPinNameIndex> index;
  auto find = [&](std::string_view node, std::int32_t owner, const PinIds::Id& id, std::uint32_t target)
      -> const std::string_view* {
    if (target != kShared && ids[target].pins.size() <= kMaxScannedPins) {
      const GraphNodeRecord& n = nodes[target];
      // The later pin wins on an equal id.
      for (std::size_t p = std::min(n.pins.size(), ids[target].pins.size()); p-- > 0;)
        if (ids[target].pins[p] == id) return &n.pins[p].name;
      return nullptr;
    }
    if (!index) index.emplace(nodes, ids);
    return index->find(node, owner, id);
  };
  bool has_last = false;
  std::int32_t last_owner = 0;
  std::uint32_t last_target = kShared;
  bool last_known = false;
  for (std::size_t i = 0; i < count; ++i) {
    GraphNodeRecord& n = nodes[i];
    for (const PinIds::Link& raw : ids[i].links) {
      if (raw.pin >= n.pins.size() || raw.link >= n.pins[raw.pin].links.size()) continue;
      PinLink& link = n.pins[raw.pin].links[raw.link];
      // The owner's index decides its name, so a run of one owner needs one
      // lookup.
      if (!has_last || raw.owner != last_owner) {
        auto it = node_of_name.find(link.node);
        has_last = true;
        last_owner = raw.owner;
        last_known = it != node_of_name.end();
        last_target = last_known ? it->second : kShared;
      }
      const std::string_view* name = last_known ? find(link.node, raw.owner, raw.id, last_target) : nullptr;
      if (name) {
        link.pin = *name;
      } else {
        // The first eight digits of the id as text: its first four bytes.
        char bytes[4];
        std::memcpy(bytes, &raw.id.hi, 4);
        char text[12] = {'p', 'i', 'n', ':'};
        write_hex(text + 4, std::string_view(bytes, 4));
        link.pin = arena.keep(std::string_view(text, 12));
      }
    }
    for (auto& p : n.pins) sort_links(p);
  }
}

}  // namespace tw::uasset
