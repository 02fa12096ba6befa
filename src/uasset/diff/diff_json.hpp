#pragma once
// The reply of the asset diff command as JSON: keys in exactly the order the
// interface reads them, optional keys left out when absent.

#include "core/json.hpp"
#include "uasset/diff/asset_comparison.hpp"

namespace tw::uasset {

Json property_change_json(const PropertyChange& change);
// Taken by value: move the result in when it is no longer needed.
Json uasset_diff_json(UassetDiff diff);

}  // namespace tw::uasset
