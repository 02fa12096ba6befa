/*
 * Reads a list of soft object paths one entry after another and turns a single entry back into
 * text. An entry holds name table indexes and numbers, not strings, so the text function needs the
 * same name table the list was read with. Entries have no stored length: each begins where the one
 * before ended, which is why the first failure ends the whole read and no partial list is
 * returned.
 */
#include "uasset/parser/soft_object_paths.hpp"

#include <algorithm>

#include "uasset/parser/number_text.hpp"

namespace tw::uasset {

namespace {

constexpr std::size_t kMaxPathsReserve = 65'536;
constexpr std::int64_t kMaxSubPathUnits = 1'000'000;
// From this version the sub-path is written without its terminating unit.
constexpr std::int32_t kUe5SubPathWithoutTerminator = 1017;

// The eight bytes are read twice: skip_fname checks the reference against the name table and moves
// the caller's cursor on, then a second cursor at the saved position picks up the raw index and
// number.
Status read_name_ref(PackageCursor& c, const std::vector<std::string>& names, std::int32_t& index,
                     std::int32_t& number) {
  const std::uint64_t at = c.position();
  TW_CHECK(skip_fname(c, names));
  PackageCursor again(c.data(), c.limit(), at);
  TW_TRY(index, again.read_i32());
  TW_TRY(number, again.read_i32());
  return {};
}

// A counted string stored without its terminating unit: the units are
// given their terminator and decoded as any counted string. A terminator
// that is there after all is kept out of the text.
Result<std::string> read_unterminated_string(PackageCursor& c) {
  const std::uint64_t at = c.position();
  TW_TRY(std::int32_t len, c.read_i32());
  if (len == 0) return std::string();
  // Widened before negation, since the lowest 32-bit value has no positive counterpart. A negative
  // length counts two-byte units, a positive one single bytes.
  const std::int64_t units = len > 0 ? len : -static_cast<std::int64_t>(len);
  // With its terminator added it stays within the counted strings' bound.
  if (units >= kMaxSubPathUnits)
    return fail("implausible string length " + decimal(len) + " at offset " + decimal(at));
  const std::uint64_t unit = len > 0 ? 1 : 2;
  TW_TRY(std::string_view raw, c.read_bytes(static_cast<std::uint64_t>(units) * unit));
  if (raw.substr(raw.size() - unit).find_first_not_of('\0') == std::string_view::npos) {
    raw.remove_suffix(unit);
  }
  // For length 3 and "abc", kept is 4 and the buffer is 04 00 00 00, "abc", one zero byte. For
  // length -2, four bytes are read, kept is 3 and the prefix holds -3, which keeps the two-byte
  // form.
  const std::int64_t kept = static_cast<std::int64_t>(raw.size() / unit) + 1;
  std::string counted;
  counted.reserve(4 + raw.size() + unit);
  const auto n = static_cast<std::uint32_t>(len > 0 ? kept : -kept);
  for (int i = 0; i < 4; ++i) counted.push_back(static_cast<char>(n >> (8 * i)));
  counted.append(raw);
  counted.append(unit, '\0');
  PackageCursor whole(counted);
  return read_fstring(whole);
}

Result<SoftObjectPathEntry> read_entry(PackageCursor& c, const std::vector<std::string>& names,
                                       std::int32_t ue5_version) {
  SoftObjectPathEntry e;
  TW_CHECK(read_name_ref(c, names, e.package_name, e.package_number));
  TW_CHECK(read_name_ref(c, names, e.asset_name, e.asset_number));
  if (ue5_version >= kUe5SubPathWithoutTerminator) {
    TW_TRY(e.sub_path, read_unterminated_string(c));
  } else {
    TW_TRY(e.sub_path, read_fstring(c));
  }
  return e;
}

void append_name(std::string& out, const std::vector<std::string>& names, std::int32_t index, std::int32_t number) {
  // Checked when the entry was read; an entry made otherwise still reads.
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
    out += "name#" + decimal(index);
    return;
  }
  out += names[static_cast<std::size_t>(index)];
  // The stored number is one above the shown suffix: 0 adds nothing, 1 gives "_0" and 3 gives
  // "_2".
  if (number > 0) out += "_" + decimal(number - 1);
}

}  // namespace

Result<std::vector<SoftObjectPathEntry>> read_soft_object_path_list(std::string_view data, std::uint64_t offset,
                                                                    std::int32_t count,
                                                                    const std::vector<std::string>& names,
                                                                    std::int32_t ue5_version) {
  std::vector<SoftObjectPathEntry> list;
  // The cap limits only the memory taken up front; a longer list still grows as entries are read.
  // A negative count reserves nothing and gives an empty list.
  list.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), kMaxPathsReserve));
  PackageCursor c(data, data.size(), offset);
  for (std::int32_t i = 0; i < count; ++i) {
    auto e = read_entry(c, names, ue5_version);
    if (!e) return fail("soft object path entry " + decimal(i) + ": " + e.error());
    list.push_back(std::move(*e));
  }
  return list;
}

std::string soft_object_path_text(const std::vector<std::string>& names, const SoftObjectPathEntry& entry) {
  std::string text;
  append_name(text, names, entry.package_name, entry.package_number);
  text += '.';
  append_name(text, names, entry.asset_name, entry.asset_number);
  if (!entry.sub_path.empty()) text += ":" + entry.sub_path;
  return text;
}

}  // namespace tw::uasset
