#pragma once
// Adding one pattern line to the repository's top-level .gitignore.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw {

// The most .gitignore may hold for add_to_gitignore to read it, and why a
// larger one (or an addition that would make it larger) is refused.
inline constexpr std::size_t kMaxGitignoreBytes = 4u << 20;
inline constexpr std::string_view kGitignoreTooLarge = "the file is larger than 4 MiB";

// Appends `pattern` and a line feed (after a line feed of its own when the
// file's last line has none) unless a line of the file, trimmed of Unicode
// white space, equals the trimmed pattern. The file is created when missing.
//
// Refusals, each leaving the file untouched:
//  "Not a valid git repository";
//  "Invalid .gitignore pattern: it must be one line without line breaks or NUL"
//    (a CR, LF or NUL would add further lines or cut the file);
//  "Refusing to edit .gitignore: it is a symbolic link" (the write would land
//    wherever the link points, possibly outside the repository);
//  "Failed to read .gitignore: <error>" for a file that cannot be read, is
//    not a regular file, is over kMaxGitignoreBytes, or is not UTF-8 text:
//    never rewritten then;
//  "Failed to write .gitignore: the file is larger than 4 MiB" when the
//    addition would take it over the bound the read above enforces.
// "Failed to write .gitignore: <error>" when appending fails; the file is
// then cut back to what it held.
Status add_to_gitignore(const std::string& repo_path, const std::string& pattern);

}  // namespace tw
