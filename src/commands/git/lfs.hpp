#pragma once
// Git LFS through its `git lfs` subcommands: whether it is installed and
// used, its file locks, its tracked patterns and fetching its contents.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct LfsStatus {
  bool installed = false;
  std::optional<std::string> version;
  bool repo_uses_lfs = false;
};
Json to_json(const LfsStatus& status);

struct LfsLock {
  std::string id;
  std::string path;
  std::optional<std::string> owner;
  std::optional<std::string> locked_at;
  bool is_mine = false;
};
Json to_json(const LfsLock& lock);

// The tracked patterns of `git lfs track` output, in its order, duplicates
// kept: the first word of each non-blank line after the heading. The
// excluded patterns listed after "Listing excluded patterns" are not
// tracked ones and end the list.
std::vector<std::string> parse_lfs_track_output(std::string_view output);

// The locks of `git lfs locks --json` output; `user_name` empty means no
// lock is the user's. Any fault of the document (not an array, a missing or
// mistyped key, a key given twice, trailing text) fails the whole list with
// "Failed to parse LFS locks: <error>".
Result<std::vector<LfsLock>> parse_lfs_locks(std::string_view output, const std::string& user_name);

// Never fails once the repository check has passed. The tracked patterns
// (here and in lfs_track_patterns) are read from the attribute files
// themselves (lfs_attributes.hpp): the listing form of `git lfs track`
// installs hooks and writes the repository's configuration.
Result<LfsStatus> lfs_status(const std::string& repo_path);
// An empty list when there is no lock server to ask (no remote, no LFS
// endpoint, a file:// remote); a server that was asked and failed is the
// failure, as the plain `git lfs locks` reports it.
Result<std::vector<LfsLock>> lfs_locks(const std::string& repo_path);
// A path beginning with '-' is refused with "Invalid file path", then the
// path is checked with validate_entry_path and refuse_linked_components
// before git-lfs sees it.
Status lfs_lock(const std::string& repo_path, const std::string& file_path);
Status lfs_unlock(const std::string& repo_path, const std::string& file_path, bool force);
Result<std::vector<std::string>> lfs_track_patterns(const std::string& repo_path);
// The pattern is trimmed; an empty one, one beginning with '-' or one
// holding a control character is refused with "Invalid track pattern"; one
// beginning with "!" (a negative pattern, which git ignores in attribute
// files; also in double quotes) is refused by lfs_track with a text saying
// so, as is one whose line would be longer than git reads; a root `.gitattributes` that is a symbolic link or not a regular file with
// "Refusing to edit .gitattributes: it is a symbolic link" (or "... it is
// not a regular file"). The line is written here, as `git lfs track` writes
// it (spaces as "[[:space:]]", a leading "#" escaped, the file's own line
// ending), through the repository's folder descriptor and a rename, since
// git-lfs would write through whatever the name is by the time it writes;
// a pattern already tracked there is left as it is. Untracking removes the
// LFS lines of that pattern. A pattern is already tracked when a line's
// pattern is written or listed as it (a folder pattern is listed without
// its trailing slash: see listed_lfs_pattern), as Git LFS finds it.
// Untracking removes the lines written as the pattern, as Git LFS does;
// only when there are none, the folder lines listed as it, so that a
// listed pattern can be untracked ("Foo" and "Foo/" stay two patterns).
Status lfs_track(const std::string& repo_path, const std::string& pattern);
Status lfs_untrack(const std::string& repo_path, const std::string& pattern);
// Fails with git-lfs's own text ("Skipping object checkout, Git LFS is not
// installed for this repository. ...") when the repository's configuration
// has no LFS filters, as the files then stay pointers.
Status lfs_pull(const std::string& repo_path);

}  // namespace tw
