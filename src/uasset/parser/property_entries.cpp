#include "uasset/parser/property_entries.hpp"

namespace tw::uasset {

namespace {

Status check_entry(const PackageContext& ctx, const std::string& path, const std::string& value) {
  if (path.size() > kMaxPathBytes) return fail("property path too long");
  if (value.size() > kMaxValueBytes) return fail("value text too long");
  if (ctx.budget && !ctx.budget->charge(path.size() + value.size())) return fail(kBudgetExceeded);
  return {};
}

}  // namespace

Status push_entry(const PackageContext& ctx, const std::string& path, std::string value, EntryList& entries) {
  TW_CHECK(check_entry(ctx, path, value));
  entries.push_back(PropertyEntry{path, std::move(value)});
  return {};
}

Status push_entry(const PackageContext& ctx, std::string&& path, std::string value, EntryList& entries) {
  TW_CHECK(check_entry(ctx, path, value));
  entries.push_back(PropertyEntry{std::move(path), std::move(value)});
  return {};
}

Result<std::string> extend_path(const std::string& base, std::string_view suffix) {
  if (suffix.size() > kMaxPathBytes || base.size() > kMaxPathBytes - suffix.size())
    return fail("property path too long");
  std::string out;
  out.reserve(base.size() + suffix.size());
  out.append(base);
  out.append(suffix);
  return out;
}

}  // namespace tw::uasset
