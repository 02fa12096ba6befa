#pragma once
// The repository's stashes through `git stash`: save, list, show as a
// parsed diff, apply, pop and drop. A stash is addressed as stash@{<N>}.
// Nothing is kept between calls and nothing git changed is rolled back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/diff_model.hpp"
#include "core/json.hpp"
#include "core/byte_buffer.hpp"
#include "core/result.hpp"

namespace tw {

// The longest stash message passed on: the system limits one argument to
// 128 KiB, its NUL included.
inline constexpr std::size_t kMaxStashMessageBytes = 128 * 1024 - 1;

struct StashEntry {
  std::uint32_t index = 0;  // N of stash@{N}; 0 when unreadable
  std::string message;      // the description without its "On <branch>: " prefix
  std::string branch;       // empty when the description names none
  std::string date;         // git's %ci text, unchanged
};

Json to_json(const StashEntry& entry);

// Reads the lines of `stash list --format=%gd|%gs|%ci`; lines with fewer
// than three fields are skipped. The subject runs to the last '|' (the date
// holds none), so a message or branch with a '|' stays whole. Pure.
std::vector<StashEntry> parse_stash_list(std::string_view text);

// The object the stash reference names now, empty when there is none: a
// stash was made exactly when it changes.
std::string stash_top(const std::string& repo_path);

// Fails with "No local changes to save" when git stashed nothing, although
// git itself succeeds then. A message over kMaxStashMessageBytes is refused
// before git runs; a stash that fails silently while the index's lock file
// exists is answered with git's text naming that lock.

Status stash_changes(const std::string& repo_path, const std::optional<std::string>& message,
                     bool include_untracked);

Result<std::vector<StashEntry>> list_stashes(const std::string& repo_path);

// Untracked files included where git can show them.
Result<DiffResult> get_stash_diff(const std::string& repo_path, std::uint32_t index);
// get_stash_diff's reply as JSON text, written while git prints the patch.
Result<ByteBuffer> stash_diff_json(const std::string& repo_path, std::uint32_t index);

// apply and pop mark a stop on conflicts with "CONFLICT: "; a pop that
// stopped keeps its stash. drop never marks.
Status apply_stash(const std::string& repo_path, std::uint32_t index);
Status pop_stash(const std::string& repo_path, std::uint32_t index);
Status drop_stash(const std::string& repo_path, std::uint32_t index);

}  // namespace tw
