#pragma once
// The uncommitted changes of one working-tree path: the unstaged side (work
// tree against the index) or the staged side (index against HEAD), parsed or
// as git's patch text.

#include <string>

#include "git/diff_model.hpp"
#include "git/runner.hpp"
#include "core/byte_buffer.hpp"
#include "core/result.hpp"

namespace tw {

// The arguments of the diff of one path that the interface shows and that
// the hunk commands cut their hunks from: one builder, so both number and
// bound the hunks alike. The context is pinned to git's default three lines
// whatever diff.context or GIT_DIFF_OPTS say (patch_options.hpp): with no
// context lines git apply refuses every hunk, and the hunks shown must be
// the ones applied. The user's text
// conversion (textconv) stays in the shown diff; the hunk commands compare it
// with the raw one. The view adds -2 for the working-tree side, which
// changes only a conflicted file (shown against the ours stage; the hunk
// commands find no hunk in it).
GitArgs local_diff_args(const std::string& file_path, bool staged);

// git's patch text, untrimmed; empty when there is no change on that side.
// Failures: "Not a valid git repository", run_git's message.
Result<std::string> local_file_patch(const std::string& repo_path, const std::string& file_path, bool staged);

Result<DiffResult> local_file_diff(const std::string& repo_path, const std::string& file_path, bool staged);
// local_file_diff's reply as JSON text, written while git prints the patch.
Result<ByteBuffer> local_file_diff_json(const std::string& repo_path, const std::string& file_path, bool staged);

}  // namespace tw
