#pragma once
// The files one commit changed, with git's one-letter status and line
// counts: `diff-tree -z --name-status` and `--numstat` joined by path. A merge
// commit is compared with its first parent, a root commit with the empty
// tree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct CommitFileChange {
  std::string path;    // the new path of a rename or copy, exactly as in the tree
  std::string status;  // one letter; "M" when the status answer has none for the path
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  bool is_binary = false;  // git gave "-" for a count
};

Json to_json(const CommitFileChange& change);

// Joins a `diff-tree -z --name-status` answer and a `diff-tree -z
// --numstat` answer (order and counts of the latter, letters of the former),
// every path exactly as git gives it.
std::vector<CommitFileChange> join_commit_file_answers(std::string_view name_status, std::string_view numstat);

// Failures: "Not a valid git repository", "Invalid revision '<commit>'",
// run_git's message of the status or the line-count run.
Result<std::vector<CommitFileChange>> list_commit_files(const std::string& repo_path, const std::string& commit);

// The number of parents of a commit (`rev-parse <commit>^@`), or run_git's
// message.
Result<std::size_t> count_parents(const std::string& repo_path, const std::string& commit);

}  // namespace tw
