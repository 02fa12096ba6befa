#pragma once
// The patterns Git LFS tracks, read from the repository's attribute files
// without running `git lfs track`: its listing form installs hooks and
// writes `[lfs]` into the repository's configuration, and a read must
// change nothing.
//
// The files are the ones Git LFS lists from: `.git/info/attributes`, then
// every `.gitattributes` that is tracked or untracked but not ignored.
// Each is opened without following a final symbolic link and read only when
// it is a regular file of at most 1 MiB; any other is skipped, as git skips
// an attributes file that is a symbolic link.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tw {

// The tracked patterns of one attribute file's text, in order. `dir` is the
// file's folder relative to the root ("" for the root and for
// `.git/info/attributes`); a nested file's patterns are given below it, as
// Git LFS shows them. A line tracks its pattern when one of its attributes
// is exactly `filter=lfs`; blank lines, comments and `[attr]` macro lines
// are skipped; a pattern in double quotes is read whole with git's C-style
// escapes undone. Never fails.
std::vector<std::string> parse_lfs_attribute_lines(std::string_view text, std::string_view dir);

// All tracked patterns of the repository. Fails with run_git's message when
// the attribute files cannot be listed.
Result<std::vector<std::string>> read_lfs_tracked_patterns(const std::string& repo_path);

}  // namespace tw
