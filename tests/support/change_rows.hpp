#pragma once
// A comparison's change rows as plain values, to compare whole lists of
// them in tests (and print them when they differ).

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "uasset/diff/asset_comparison.hpp"

namespace tw::test {

struct ChangeRow {
  std::string path;
  uasset::ChangeKind kind;
  std::optional<std::string> old_value, new_value;
  friend bool operator==(const ChangeRow&, const ChangeRow&) = default;
};

std::vector<ChangeRow> rows_of(const uasset::UassetDiff& d);

std::ostream& operator<<(std::ostream& os, const ChangeRow& r);

}  // namespace tw::test
