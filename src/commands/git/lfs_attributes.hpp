#pragma once
// The patterns Git LFS tracks, read from the repository's attribute files
// without running `git lfs track`: its listing form installs hooks and
// writes `[lfs]` into the repository's configuration, and a read must
// change nothing.
//
// The files are the ones Git LFS lists from: `.git/info/attributes`, then
// every `.gitattributes` that is tracked or untracked but not ignored.
// Each is opened without following a final symbolic link; a link or
// anything but a regular file is skipped, as git skips an attributes file
// that is a symbolic link. A file over kMaxAttributesBytes, or one that
// cannot be read, fails the listing: an empty answer would be false.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tw {

// The largest attribute file read, and why a larger one is refused (by the
// listing here and by the editing of `lfs_track` and `lfs_untrack`, which
// also refuse to write one).
inline constexpr std::size_t kMaxAttributesBytes = 1u << 20;
inline constexpr std::string_view kAttributesTooLarge = "the file is larger than 1 MiB";

// The longest attribute line git reads (without its line feed); a longer
// one it ignores with a warning, and so does this reader.
inline constexpr std::size_t kMaxAttributeLineBytes = 2047;

// A pattern as Git LFS lists it: a folder pattern without the slashes that
// end it ("[Bb]uild/" is listed as "[Bb]uild", "Raw/Audio/" as
// "Raw/Audio"), and the root folder alone as ".".
std::string listed_lfs_pattern(std::string_view pattern);

// The tracked patterns of one attribute file's text, in order. `dir` is the
// file's folder relative to the root ("" for the root and for
// `.git/info/attributes`); a nested file's patterns are given below it, as
// Git LFS shows them, and each pattern is given as Git LFS lists it
// (listed_lfs_pattern). A line tracks its pattern when one of its attributes
// is exactly `filter=lfs`; blank lines, comments and `[attr]` macro lines
// are skipped; a pattern in double quotes is read whole with git's C-style
// escapes undone; a line longer than kMaxAttributeLineBytes is skipped, as
// git skips it. Never fails.
std::vector<std::string> parse_lfs_attribute_lines(std::string_view text, std::string_view dir);

// All tracked patterns of the repository. Fails with run_git's message when
// the attribute files cannot be listed, and with "Failed to read <file>:
// <error>" (the file as git lists it, e.g. "sub/.gitattributes") when one
// of them cannot be opened or read or is larger than the bound.
Result<std::vector<std::string>> read_lfs_tracked_patterns(const std::string& repo_path);

}  // namespace tw
