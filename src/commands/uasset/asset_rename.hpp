#pragma once
// The name an asset has on a side of a comparison that lacks the path it
// was asked for, when it was moved, renamed or copied between the sides:
// the asset history follows a file across moves and copies and offers
// revisions from before them, which hold it under another name, and the
// two revisions of a comparison may come in either order.
//
// Blocking: git runs as a child process on the calling thread.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The source of the rename (or, with `copies`, the rename or copy) whose
// destination is `path` in a `git diff -z --name-status` answer; none when
// there is none.
std::optional<std::string> move_source_in(std::string_view name_status, std::string_view path, bool copies);

// The path in the tree `lacking`, where `path` does not exist, of the file
// that git finds moved (with `copies`, moved or copied) to `path` in the
// tree `having`. A tree is a revision, or the working tree when none; at
// most one of the two is the working tree. Moves and copies are found as
// the history finds them, whatever the user's diff settings. None when
// there is no such file, or when git cannot tell (an unknown revision is
// reported by whoever reads that revision next).
std::optional<std::string> path_moved_from(const std::string& repo_path, const std::string& path,
                                           const std::optional<std::string>& lacking,
                                           const std::optional<std::string>& having, bool copies);

}  // namespace tw
