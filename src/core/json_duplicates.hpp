#pragma once
// Parsing JSON while noting objects that name a key twice. The plain reader
// keeps the last value of a repeated key silently; records whose rules
// refuse repeated keys ask this reader where they occurred.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tw {

struct JsonWithDuplicates {
  Json value;
  // JSON pointers ("" for the root, "/usage", "/0") of every object in which
  // some key appeared more than once.
  std::set<std::string> duplicate_objects;
};

// One JSON document (white space around it allowed, nothing else); nullopt
// when the text is not one.
std::optional<JsonWithDuplicates> parse_json_noting_duplicates(std::string_view text);

}  // namespace tw
