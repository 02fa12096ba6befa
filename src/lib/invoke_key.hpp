#pragma once
// The command bridge's secret for one run: 16 bytes from the operating
// system's random source as 20 Z85 characters. Never logged, shown or stored.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw {

// Fails (with the reason) only when the random source cannot be initialised.
Result<std::string> new_invoke_key();

// Constant-time comparison of a received key with the run's key.
bool invoke_key_matches(std::string_view expected, std::string_view received);

}  // namespace tw
