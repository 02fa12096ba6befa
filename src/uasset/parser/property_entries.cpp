/*
 * Gates and builds the path and value texts of property entries. Both push_entry overloads pass
 * through one check of sizes and budget before the list grows, and the path builders test the
 * length cap before they write. IndexedPaths reuses one string for many elements, so what path()
 * returns changes with each successful at() or at_key().
 */
#include "uasset/parser/property_entries.hpp"

#include <charconv>

namespace tw::uasset {

namespace {

Status check_entry(const PackageContext& ctx, const std::string& path, const std::string& value) {
  if (path.size() > kMaxPathBytes) return fail("property path too long");
  if (value.size() > kMaxValueBytes) return fail("value text too long");
  // Charged last, so an entry refused for its size uses up no budget; without a budget only the
  // caps apply.
  if (ctx.budget && !ctx.budget->charge(path.size() + value.size())) return fail(kBudgetExceeded);
  return {};
}

}  // namespace

Status push_entry(const PackageContext& ctx, const std::string& path, std::string&& value, EntryList& entries) {
  TW_CHECK(check_entry(ctx, path, value));
  // Made in place: no temporary entry whose strings would be moved again.
  entries.emplace_back(path, std::move(value));
  return {};
}

Status push_entry(const PackageContext& ctx, std::string&& path, std::string&& value, EntryList& entries) {
  // The check only reads the strings, so a refused entry leaves both with the caller, unmoved.
  TW_CHECK(check_entry(ctx, path, value));
  entries.emplace_back(std::move(path), std::move(value));
  return {};
}

Result<std::string> extend_path(const std::string& base, std::string_view suffix) {
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (suffix.size() > kMaxPathBytes || base.size() > kMaxPathBytes - suffix.size())
    return fail("property path too long");
  std::string out;
  out.reserve(base.size() + suffix.size());
  out.append(base);
  out.append(suffix);
  return out;
}

Status extend_path_into(std::string_view base, std::string_view suffix, std::string& out) {
  if (suffix.size() > kMaxPathBytes || base.size() > kMaxPathBytes - suffix.size())
    return fail("property path too long");
  // Overwrites `out` before `suffix` is read, so `suffix` must not view `out`.
  out.assign(base);
  out.append(suffix);
  return {};
}

namespace {

// "[<index>]" written into `text`, which it fits.
std::string_view index_suffix(std::int64_t index, char (&text)[24]) {
  text[0] = '[';
  // The longest index, -9223372036854775808, takes 20 of the 22 characters offered, so the
  // conversion cannot fail and `]` still fits.
  const auto [end, ec] = std::to_chars(text + 1, text + sizeof text - 1, index);
  (void)ec;
  *end = ']';
  return std::string_view(text, static_cast<std::size_t>(end + 1 - text));
}

}  // namespace

Status append_index_path(std::string_view base, std::int64_t index, std::string& out) {
  char text[24];
  return extend_path_into(base, index_suffix(index, text), out);
}

Status IndexedPaths::at(std::int64_t index) {
  char text[24];
  const std::string_view suffix = index_suffix(index, text);
  // The cap as for extend_path_into(base, "[<index>]").
  if (suffix.size() > kMaxPathBytes || base_size_ > kMaxPathBytes - suffix.size()) return fail("property path too long");
  // Cuts off the last element's suffix: with base "Tags", "Tags[9]" shrinks to 4 characters, then
  // becomes "Tags[10]". A refusal above leaves the previous path standing.
  path_.resize(base_size_);
  path_.append(suffix);
  return {};
}

Status IndexedPaths::at_key(std::string_view key) {
  // The cap as for base + "[" + key + "]".
  if (key.size() > kMaxPathBytes - 2 || base_size_ > kMaxPathBytes - (key.size() + 2))
    return fail("property path too long");
  // `key` must not view path(), which is rewritten from here on.
  path_.resize(base_size_);
  path_.push_back('[');
  path_.append(key);
  path_.push_back(']');
  return {};
}

}  // namespace tw::uasset
