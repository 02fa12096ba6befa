#pragma once
// Records cross the command interface as JSON objects whose keys stand in
// field order, hence ordered_json everywhere.

#include <nlohmann/json.hpp>

namespace tw {
using Json = nlohmann::ordered_json;
}
