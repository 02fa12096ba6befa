/*
 * Flattens a comparison's changes into rows, keeping their order, and prints a row on one line
 * with "-" where a value is absent.
 */
#include "support/change_rows.hpp"

namespace tw::test {

std::vector<ChangeRow> rows_of(const uasset::UassetDiff& d) {
  std::vector<ChangeRow> out;
  for (const auto& c : d.changes) out.push_back({c.path, c.kind, c.old_value, c.new_value});
  return out;
}

std::ostream& operator<<(std::ostream& os, const ChangeRow& r) {
  return os << r.path << " " << uasset::change_kind_text(r.kind) << " " << r.old_value.value_or("-") << " -> "
            << r.new_value.value_or("-");
}

}  // namespace tw::test
