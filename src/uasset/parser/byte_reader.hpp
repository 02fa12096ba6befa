#pragma once
// The bottom layer of the package reader: a little-endian cursor over
// borrowed package bytes that never reads past its limit, and the readers of
// the format's basic encodings. Every read returns a value or an error text;
// nothing here allocates in proportion to a count it has not checked.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "uasset/parser/custom_versions.hpp"
#include "uasset/parser/text_arena.hpp"

namespace tw::uasset {

class FingerprintedBytes;

// Longest single decoded text (a formatted text, a value, a composed name).
// Strings are capped at 1,000,000 units, which is at most 3 MB of UTF-8.
inline constexpr std::size_t kMaxValueBytes = 4u << 20;
// Longest property path. Names and map keys repeat in every path below
// them, so a long one would otherwise multiply.
inline constexpr std::size_t kMaxPathBytes = 64u << 10;

inline constexpr const char* kBudgetExceeded = "decoded text budget exceeded";

// The total of decoded text a package may produce. Rows copy their paths and
// formatted texts can repeat their arguments, so without a total a small
// file could make the reader build far more text than it holds.
class TextBudget {
 public:
  // With `all`, one of several budgets charged beside each other for one
  // package, whose charges together count against the limit too: told to
  // `all` a megabyte at a time, so that the budgets' threads seldom meet
  // there, and so passed by at most that much a budget. Once the charges
  // together pass the limit, each budget is exhausted at its next telling.
  explicit TextBudget(std::uint64_t limit, std::atomic<std::uint64_t>* all = nullptr) : limit_(limit), all_(all) {}
  // Counts n more bytes; false once the total has passed the limit.
  bool charge(std::uint64_t n) {
    if (used_ > limit_) return false;
    if (n > limit_ - used_) {
      used_ = limit_ + 1;
      return false;
    }
    used_ += n;
    if (all_ && (untold_ += n) >= kTellEvery) return tell_all();
    return true;
  }
  bool exhausted() const { return used_ > limit_; }
  std::uint64_t used() const { return used_; }
  std::uint64_t limit() const { return limit_; }

 private:
  static constexpr std::uint64_t kTellEvery = 1u << 20;
  bool tell_all() {
    const std::uint64_t together = all_->fetch_add(untold_, std::memory_order_relaxed) + untold_;
    untold_ = 0;
    if (together <= limit_) return true;
    used_ = limit_ + 1;
    return false;
  }

  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::atomic<std::uint64_t>* all_ = nullptr;
  std::uint64_t untold_ = 0;
};

struct PackageImport {
  std::string class_name;
  std::string object_name;
  // The package of its class, and its own outer (the package index of the
  // import it lies in; 0 for a package): what tells apart two imports of
  // one class and name from different packages.
  std::string class_package;
  std::int32_t outer_index = 0;
};

// One entry of a package's soft object path list as read: its two names as
// table index and number, composed only when a reference is shown, so the
// list costs no more than its bytes however often a long name recurs.
struct SoftObjectPathEntry {
  std::int32_t package_name = 0, package_number = 0;
  std::int32_t asset_name = 0, asset_number = 0;
  std::string sub_path;
};

// What the reader collects from the tables before export data is read, lent
// read-only to every reader of names, texts, references and properties. The
// budget is the one piece of shared accounting (may be null: no total).
// The arena is where graph records keep their texts (may be null for
// readers that build none); `kept_*` hold the tables' names as kept there,
// one per entry, when the arena is set. The custom versions are those of
// the summary (none for a context made without one).
struct PackageContext {
  std::vector<std::string> names;
  std::vector<PackageImport> imports;
  std::vector<std::string> export_names;
  // Not empty when the package stores its soft references as indexes into
  // this list.
  std::vector<SoftObjectPathEntry> soft_object_paths;
  std::int32_t ue4_version = 0;
  std::int32_t ue5_version = 0;
  std::optional<CustomVersions> custom_versions;
  TextBudget* budget = nullptr;
  TextArena* arena = nullptr;
  // Where values shown only by their fingerprint keep their bytes; none
  // when no comparison will read them.
  FingerprintedBytes* fingerprinted = nullptr;
  std::vector<std::string_view> kept_names;
  std::vector<std::string_view> kept_imports;  // object names
  std::vector<std::string_view> kept_exports;
  // A context that reads a share of a package's exports beside others
  // reads the tables above (and the custom versions) from the package's
  // own context rather than from copies; its budget, arena and
  // fingerprints are its own.
  const PackageContext* tables_from = nullptr;
  const PackageContext& tables() const { return tables_from ? *tables_from : *this; }
};

// A little-endian value at p, whatever the host's order.
template <class T>
inline T load_le(const char* p) {
  using U = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                                  std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;
  static_assert(sizeof(U) == sizeof(T));
  U v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof(U));
  } else {
    v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return std::bit_cast<T>(v);
}

class PackageCursor {
 public:
  // The limit is clamped to the bytes, so no cursor can point past them.
  PackageCursor(std::string_view data, std::uint64_t limit, std::uint64_t position);
  explicit PackageCursor(std::string_view data) : PackageCursor(data, data.size(), 0) {}

  std::string_view data() const { return data_; }
  std::uint64_t position() const { return pos_; }
  std::uint64_t limit() const { return limit_; }
  std::uint64_t remaining() const { return pos_ >= limit_ ? 0 : limit_ - pos_; }
  // Moves to a position the caller computed (never beyond the limit).
  void set_position(std::uint64_t pos) { pos_ = pos > limit_ ? limit_ : pos; }
  // A cursor at this position whose limit is `end` (at most this limit).
  PackageCursor sub(std::uint64_t end) const { return PackageCursor(data_, end < limit_ ? end : limit_, pos_); }

  // Inline: these run for every field of every export; only the error is
  // built out of line.
  Status ensure_bytes(std::uint64_t n) const {
    if (remaining() < n) [[unlikely]] return end_failure<void>(n);
    return {};
  }
  Status skip(std::uint64_t n) {
    if (remaining() < n) [[unlikely]] return end_failure<void>(n);
    pos_ += n;
    return {};
  }
  // n bytes at the position, after ensure_bytes; advances.
  Result<std::string_view> read_bytes(std::uint64_t n) {
    if (remaining() < n) [[unlikely]] return end_failure<std::string_view>(n);
    std::string_view out = data_.substr(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return out;
  }

  // The next n bytes without advancing, when the limit leaves them; else
  // null.
  const char* peek(std::uint64_t n) const {
    if (remaining() < n) return nullptr;
    return data_.data() + static_cast<std::size_t>(pos_);
  }

  // The next n bytes, advancing, when the limit leaves them; else false
  // and the cursor stays. For the hottest fixed-size reads, which then
  // fall back to the checked ones for their error.
  bool take(std::uint64_t n, const char*& at) {
    if (remaining() < n) return false;
    at = data_.data() + static_cast<std::size_t>(pos_);
    pos_ += n;
    return true;
  }

  Result<std::uint8_t> read_u8() { return read_le<std::uint8_t>(); }
  Result<std::int8_t> read_i8() { return read_le<std::int8_t>(); }
  Result<std::uint16_t> read_u16() { return read_le<std::uint16_t>(); }
  Result<std::int16_t> read_i16() { return read_le<std::int16_t>(); }
  Result<std::uint32_t> read_u32() { return read_le<std::uint32_t>(); }
  Result<std::int32_t> read_i32() { return read_le<std::int32_t>(); }
  Result<std::uint64_t> read_u64() { return read_le<std::uint64_t>(); }
  Result<std::int64_t> read_i64() { return read_le<std::int64_t>(); }
  Result<float> read_f32() { return read_le<float>(); }
  Result<double> read_f64() { return read_le<double>(); }

 private:
  Err end_error(std::uint64_t n) const;
  // The whole failure out of line, so that each read's inlined body is its
  // check, its load and its step.
  template <class T>
  [[gnu::cold, gnu::noinline]] Result<T> end_failure(std::uint64_t n) const {
    return end_error(n);
  }

  template <class T>
  Result<T> read_le() {
    if (remaining() < sizeof(T)) [[unlikely]] return end_failure<T>(sizeof(T));
    const T v = load_le<T>(data_.data() + static_cast<std::size_t>(pos_));
    pos_ += sizeof(T);
    return v;
  }

  std::string_view data_;
  std::uint64_t limit_;
  std::uint64_t pos_;
};

// Counted string: positive length = bytes decoded as UTF-8, negative length
// = UTF-16 units; the terminating unit is dropped whatever it holds.
Result<std::string> read_fstring(PackageCursor& c);
// read_fstring's text, borrowed: the bytes themselves where they are UTF-8
// already, else the decoded text in `scratch` (valid until it changes).
Result<std::string_view> read_fstring_view(PackageCursor& c, std::string& scratch);
// A counted string whose text is not wanted: the checks of read_fstring,
// without decoding it.
Status skip_fstring(PackageCursor& c);

namespace fstring_detail {
inline constexpr std::int32_t kMaxUnits = 1'000'000;
Result<std::string_view> read_fstring_view_checked(PackageCursor& c, std::string& scratch);
Status skip_fstring_checked(PackageCursor& c);
}  // namespace fstring_detail

// Inline, as pins hold several strings, most of them empty: an empty
// string, and a whole string of bytes to skip, in one bounds check; the
// rest by the checked readers from the same position.
inline Result<std::string_view> read_fstring_view(PackageCursor& c, std::string& scratch) {
  if (const char* head = c.peek(4); head && load_le<std::int32_t>(head) == 0) {
    c.set_position(c.position() + 4);
    return std::string_view();
  }
  return fstring_detail::read_fstring_view_checked(c, scratch);
}

inline Status skip_fstring(PackageCursor& c) {
  if (const char* head = c.peek(4)) {
    const std::int32_t len = load_le<std::int32_t>(head);
    if (len >= 0 && len <= fstring_detail::kMaxUnits && c.remaining() - 4 >= static_cast<std::uint64_t>(len)) {
      c.set_position(c.position() + 4 + static_cast<std::uint64_t>(len));
      return {};
    }
  }
  return fstring_detail::skip_fstring_checked(c);
}
// read_fstring's text in double quotes, built at once where the bytes are
// UTF-8 already.
Result<std::string> read_fstring_quoted(PackageCursor& c);
// Name table index and number; number N > 0 appends "_<N-1>".
Result<std::string> read_fname(PackageCursor& c, const std::vector<std::string>& names);
// As read_fname, the text borrowed: the table entry itself, or for a
// numbered name the text composed in `scratch` (valid until it changes).
Result<std::string_view> read_fname_view(PackageCursor& c, const std::vector<std::string>& names,
                                         std::string& scratch);
// As read_fname, the text kept in ctx.arena: a name of number 0 is the kept
// table entry itself.
Result<std::string_view> read_fname_kept(PackageCursor& c, const PackageContext& ctx);
// Reads and checks a name without building its text.
Status skip_fname(PackageCursor& c, const std::vector<std::string>& names);

namespace fname_detail {
Result<std::string_view> read_fname_view_checked(PackageCursor& c, const std::vector<std::string>& names,
                                                 std::string& scratch);
Result<std::string_view> read_fname_kept_checked(PackageCursor& c, const PackageContext& ctx);
Status skip_fname_checked(PackageCursor& c, const std::vector<std::string>& names);
}  // namespace fname_detail

// Inline, as names are read many times a pin or a tag: the common name (in
// the table, number 0, the table kept) in one bounds check; every other
// name, and every fault, takes the checked reader from the same position.
inline Result<std::string_view> read_fname_kept(PackageCursor& c, const PackageContext& ctx) {
  if (const char* raw = c.peek(8)) {
    const std::int32_t index = load_le<std::int32_t>(raw);
    if (index >= 0 && load_le<std::int32_t>(raw + 4) <= 0 &&
        static_cast<std::size_t>(index) < ctx.tables().kept_names.size() &&
        static_cast<std::size_t>(index) < ctx.tables().names.size()) {
      c.set_position(c.position() + 8);
      return ctx.tables().kept_names[static_cast<std::size_t>(index)];
    }
  }
  return fname_detail::read_fname_kept_checked(c, ctx);
}

inline Result<std::string_view> read_fname_view(PackageCursor& c, const std::vector<std::string>& names,
                                                std::string& scratch) {
  if (const char* raw = c.peek(8)) {
    const std::int32_t index = load_le<std::int32_t>(raw);
    if (index >= 0 && load_le<std::int32_t>(raw + 4) <= 0 && static_cast<std::size_t>(index) < names.size()) {
      c.set_position(c.position() + 8);
      return std::string_view(names[static_cast<std::size_t>(index)]);
    }
  }
  return fname_detail::read_fname_view_checked(c, names, scratch);
}

inline Status skip_fname(PackageCursor& c, const std::vector<std::string>& names) {
  if (const char* raw = c.peek(8)) {
    const std::int32_t index = load_le<std::int32_t>(raw);
    if (index >= 0 && static_cast<std::size_t>(index) < names.size()) {
      c.set_position(c.position() + 8);
      return {};
    }
  }
  return fname_detail::skip_fname_checked(c, names);
}
// 16 bytes as 32 lower-case hex digits in file order.
Result<std::string> read_guid_hex(PackageCursor& c);

// A localised text as one display text. `size_hint` is the value's byte
// length when known; depth counts texts nested inside texts.
Result<std::string> read_ftext(PackageCursor& c, const PackageContext& ctx, std::optional<std::uint64_t> size_hint,
                               unsigned depth);

std::string package_index_text(const PackageContext& ctx, std::int32_t index);
// As package_index_text, the text kept in ctx.arena.
std::string_view package_index_kept(const PackageContext& ctx, std::int32_t index);
// "None" for 0, else the package index text in single quotes.
std::string object_ref_text(const PackageContext& ctx, std::int32_t index);

// Lower-case hex of bytes in order.
std::string hex_bytes(std::string_view bytes);
// The same written to `out`, which has room for 2 * bytes.size() chars.
void write_hex(char* out, std::string_view bytes);

}  // namespace tw::uasset
