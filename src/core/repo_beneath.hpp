#pragma once
// A working-tree file that the path guards accepted, reached from then on
// only through a descriptor of the repository root: the guards resolve the
// path once, and reading, replacing or appending never walks the path text
// from the top again (see core/beneath.hpp). The guards' own texts are
// unchanged; what the opening adds are the system's texts of a file that
// changed since it was checked.

#include <string>
#include <string_view>

#include "core/beneath.hpp"
#include "core/file_io.hpp"
#include "core/input_file.hpp"
#include "core/result.hpp"

namespace tw {

struct RepoFile {
  Folder root;           // the canonical repository root, held open
  std::string relative;  // the canonical file below it ("sub/t.txt")
};

// The root of `repo_path` opened and the part of `canonical_file` (a path
// resolve_repo_file returned) below it. Failures: "Cannot resolve
// repository root: <error>"; "Path escapes the repository" when the root
// no longer holds the file.
Result<RepoFile> open_repo_root_for(const std::string& repo_path, const std::string& canonical_file);

// The file opened for reading beneath the root: without blocking, following
// no link. Errors are the system's text.
Result<InputFile> open_repo_file_to_read(const RepoFile& file);

// The file's content replaced (core/file_io.hpp's replace_file) through its
// folder, opened beneath the root.
std::optional<WriteFailure> replace_repo_file(const RepoFile& file, std::string_view content,
                                              const ReplaceOptions& options = {});

}  // namespace tw
