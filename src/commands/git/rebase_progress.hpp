#pragma once
// What a rebase in progress has done, read from git's own record of it.

#include <optional>
#include <string>

namespace tw {

// A pick that git began and never finished: the last step it recorded as
// done picks a commit that is neither rewritten onto the branch nor the
// commit it stopped at for the user (a conflict, an edit). That happens when
// git was ended between taking the step and committing it (a kill, a power
// cut); `rebase --continue` would then go on with the next step and leave
// the commit out of the branch for good. The text says which commit and
// what to do; nullopt when no rebase is in progress, the last step is not
// a pick, or the record cannot be read.
std::optional<std::string> unfinished_rebase_pick(const std::string& repo_path);

}  // namespace tw
