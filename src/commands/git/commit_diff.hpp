#pragma once
// Parsed diffs of one commit: the whole commit (or the staged changes when
// no commit is named) and one file of a commit. A merge commit is shown
// against its first parent when the caller says it is a merge; the one-file
// diff does so whenever git reports more than one parent.

#include <optional>
#include <string>

#include "git/diff_model.hpp"
#include "core/byte_buffer.hpp"
#include "core/result.hpp"
#include "dispatch/json_writer.hpp"

namespace tw {

// Failures: "Not a valid git repository", "Invalid revision '<commit>'",
// run_git's message.
Result<DiffResult> commit_diff(const std::string& repo_path, const std::optional<std::string>& commit, bool is_merge);

// commit_diff's reply as JSON text, written while git prints the patch (to
// `sink` in blocks when there is one, see DiffJsonWriter).
Result<ByteBuffer> commit_diff_json(const std::string& repo_path, const std::optional<std::string>& commit,
                                     bool is_merge,
                                     const TextSink* sink = nullptr);

// The first file of the commit's patch for `file_path`; an empty "modified"
// record for that path when git prints none. Failures as commit_diff, and the
// parent query's run_git message.
Result<FileDiff> commit_file_diff(const std::string& repo_path, const std::string& commit,
                                  const std::string& file_path, bool is_merge);

}  // namespace tw
