/*
 * Turns a checked canonical path into an open root folder plus a relative name, then reads or
 * replaces the file through that folder. Both later operations take the RepoFile that the first
 * function returns.
 */
#include "core/repo_beneath.hpp"

#include <fcntl.h>

#include "core/repo_path_guards.hpp"

namespace tw {

Result<RepoFile> open_repo_root_for(const std::string& repo_path, const std::string& canonical_file) {
  auto root = canonical_path(repo_path);
  if (!root) return fail("Cannot resolve repository root: " + root.error());
  // A path equal to the root is refused too: it leaves no name below the root, and the cut below
  // would start past its end.
  if (!is_within(*root, canonical_file) || canonical_file.size() == root->size())
    return fail("Path escapes the repository");
  auto folder = Folder::open(*root);
  if (!folder) return fail("Cannot resolve repository root: " + folder.error());
  // Root "/repo" cuts 6 characters from "/repo/sub/t.txt", leaving "sub/t.txt"; "/" is its own
  // separator, so just 1 goes.
  std::string relative = canonical_file.substr(*root == "/" ? 1 : root->size() + 1);
  return RepoFile{std::move(*folder), std::move(relative)};
}

Result<InputFile> open_repo_file_to_read(const RepoFile& file) {
  TW_TRY(Fd fd, file.root.open_beneath(file.relative, O_RDONLY | O_NONBLOCK));
  return InputFile::adopt(std::move(fd));
}

std::optional<WriteFailure> replace_repo_file(const RepoFile& file, std::string_view content,
                                              const ReplaceOptions& options) {
  auto parent = file.root.open_parent(file.relative);
  if (!parent) return WriteFailure{WriteFailure::Step::write, parent.error()};
  return replace_file_in(parent->folder, parent->name, content, options);
}

}  // namespace tw
