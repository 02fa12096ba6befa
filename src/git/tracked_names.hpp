#pragma once
// Names git tracks, asked for one entry at a time: what a writer that
// removes its own leftover files must never take for one of them.

#include <functional>
#include <string>

namespace tw {

// ReplaceOptions::is_tracked for the folder `folder` ("" for the root) of
// the working tree at `repo_path`: true for a name git has in its index,
// and true as well when git cannot say, so that nothing is removed then.
std::function<bool(const std::string& name)> tracked_names_in(std::string repo_path, std::string folder);

}  // namespace tw
