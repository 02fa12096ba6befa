#pragma once
// One change row of an asset comparison.

#include <optional>
#include <string>
#include <string_view>

namespace tw::uasset {

enum class ChangeKind { added, removed, changed, payloadChanged };
std::string_view change_kind_text(ChangeKind kind);

struct PropertyChange {
  std::string path;
  ChangeKind kind = ChangeKind::changed;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
};

}  // namespace tw::uasset
