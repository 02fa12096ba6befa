#pragma once
// The name an asset had at an earlier revision, when it was moved or
// renamed since: the asset history follows a file across moves and offers
// revisions from before the move, which hold it under its old name.
//
// Blocking: git runs as a child process on the calling thread.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The source of the rename whose destination is `path` in a `git diff -z
// --name-status` answer; none when there is none.
std::optional<std::string> rename_source_in(std::string_view name_status, std::string_view path);

// The path that `path` had at `old_rev`, when git finds the file renamed
// from it between `old_rev` and `new_rev` (the working tree when none).
// None when there is no such rename, or when git cannot tell (an unknown
// revision is reported by whoever reads that revision next).
std::optional<std::string> path_before_rename(const std::string& repo_path, const std::string& path,
                                              const std::string& old_rev, const std::optional<std::string>& new_rev);

}  // namespace tw
