#pragma once
// Records cross the command interface as JSON objects whose keys stand in
// field order, hence ordered_json everywhere.

#include <vector>

#include <nlohmann/json.hpp>

namespace tw {

using Json = nlohmann::ordered_json;

// A JSON array of the records' own `to_json` forms, in order.
template <class T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace tw
