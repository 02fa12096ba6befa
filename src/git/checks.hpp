#pragma once
// Checks that every repository path and every revision, branch, tag or
// remote value from the interface passes before git sees it.

#include <string>

#include "core/result.hpp"

namespace tw {

inline constexpr const char* kNotARepo = "Not a valid git repository";

// True when the path is absolute and `<path>/.git` exists (a folder, or a
// file as in linked worktrees and submodules), following symbolic links.
// A relative path would make git run in this program's own working folder.
bool is_git_repo(const std::string& path);

// The path itself when it is a repository, else "Not a valid git repository".
Result<std::string> require_git_repo(const std::string& path);

// "Invalid revision '<escaped value>'" for an empty value, a leading '-',
// or a line feed, carriage return or NUL anywhere.
Status validate_revision(const std::string& value);

// validate_revision for a branch that git may read as a refspec (push,
// pull): also refuses a leading '+' (a forced update) and any ':' (":x"
// deletes the remote branch x, "a:b" pushes a to b) and any '*' (a glob
// refspec: "*" pushes every branch; no real branch name holds one), with
// the same message.
Status validate_branch_ref(const std::string& value);

// The value as the refusal shows it (tab, CR, LF, quotes and backslash
// escaped; anything outside printable ASCII as \u{hex}).
std::string escape_revision(const std::string& value);

// Trim, refuse empty or leading '-', then git's reference-format check.
// Branch names also refuse a leading '+' (see validate_branch_ref).
// Success gives the trimmed name.
Result<std::string> validate_tag_name(const std::string& repo_path, const std::string& name);
Result<std::string> validate_branch_name(const std::string& repo_path, const std::string& name);

// Whether a fully spelled reference exists.
bool ref_exists(const std::string& repo_path, const std::string& full_ref);

}  // namespace tw
