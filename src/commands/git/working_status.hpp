#pragma once
// The working tree's changes as the working-tree view shows them: the index
// against HEAD (staged), the working tree against the index (unstaged) and
// the files git does not track.
//
// Read from `git status --porcelain -z -uall`: with -z git prints every path
// raw (the plain form quotes any path holding a blank, a quote or a tab, and
// writes a rename as "old -> new", which a file named "a -> b" would mimic).

#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct FileStatus {
  std::string path;    // relative to the repository root; the new path of a rename or copy
  std::string status;  // "added", "copied", "deleted", "renamed" or "modified"
  bool staged = false;
};

struct WorkingDirStatus {
  std::vector<FileStatus> staged;
  std::vector<FileStatus> unstaged;
  std::vector<std::string> untracked;
};

Json to_json(const FileStatus& status);
Json to_json(const WorkingDirStatus& status);

// Parses NUL-separated porcelain v1 entries. When either status column is R
// or C the following field is the rename source and is skipped. Entries
// shorter than three bytes are skipped. Never fails.
WorkingDirStatus parse_porcelain_status(std::string_view output);

// The same reply as to_json(read_working_dir_status(...)), written as JSON
// text while git prints the status.
Result<ByteBuffer> working_dir_status_json(const std::string& repo_path);

// Runs the status command in the repository. Fails with "Not a valid git
// repository" (no process started) or with run_git's message.
Result<WorkingDirStatus> read_working_dir_status(const std::string& repo_path);

}  // namespace tw
