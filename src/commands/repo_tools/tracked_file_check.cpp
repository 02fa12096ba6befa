#include "commands/repo_tools/tracked_file_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "commands/repo_tools/repo_read_file.hpp"
#include "core/repo_path_guards.hpp"
#include "git/work_tree.hpp"

namespace tw {
namespace {

// A path in the form git prints tracked names: no empty, "." or ".."
// component (".." and `.git` are the textual guard's to refuse).
bool is_plain_form(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view c = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (c.empty() || c == "." || c == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

bool TrackedFileCheck::set_up() {
  if (tried_) return root_.has_value();
  tried_ = true;
  // reviewer_file's first steps, once: any failure here is its failure for
  // every path.
  auto tree = work_tree_of(repo_path_);
  if (!tree) return false;
  auto root = canonical_path(*tree);
  if (!root) return false;
  auto folder = Folder::open(*root);
  if (!folder) return false;
  root_ = std::move(*folder);
  return true;
}

TrackedFileCheck::FolderKind TrackedFileCheck::folder(const std::string& prefix) {
  if (auto it = folders_.find(prefix); it != folders_.end()) return it->second;
  // Its parent was found a real folder in this call, so only this last
  // component can be a link; a link swapped in above it since is met by
  // the file's own opening, which follows none.
  FolderKind kind = FolderKind::refused;
  struct stat st {};
  if (::fstatat(root_->fd(), prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    // As read_file's ignore check finds a nested repository: its `.git`
    // followed, as git follows it.
    const std::string dot_git = prefix + "/.git";
    kind = ::fstatat(root_->fd(), dot_git.c_str(), &st, 0) == 0 ? FolderKind::nested : FolderKind::plain;
  }
  folders_.emplace(prefix, kind);
  return kind;
}

bool TrackedFileCheck::slow(const std::string& path) const { return reviewer_file(repo_path_, path, true).ok(); }

bool TrackedFileCheck::readable(const std::string& path) {
  if (!validate_relative_repo_path(path).ok()) return false;
  if (!set_up()) return false;
  if (!is_plain_form(path)) return slow(path);

  const std::size_t last_slash = path.rfind('/');
  const std::string_view folder_part =
      last_slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, last_slash);
  // The hits of one folder come together: its verdict is reused as it is.
  if (!last_folder_known_ || folder_part != last_folder_) {
    last_folder_.assign(folder_part);
    last_folder_known_ = true;
    last_verdict_ = FolderKind::plain;
    for (std::size_t slash = path.find('/'); slash != std::string::npos && slash <= last_slash;
         slash = path.find('/', slash + 1)) {
      const FolderKind kind = folder(path.substr(0, slash));
      if (kind == FolderKind::refused) {
        last_verdict_ = kind;
        break;
      }
      if (kind == FolderKind::nested) last_verdict_ = kind;
    }
  }
  if (last_verdict_ == FolderKind::refused) return false;
  // A nested repository's own ignore rules need git's answer.
  if (last_verdict_ == FolderKind::nested) return slow(path);

  auto opened = root_->open_beneath(path, O_PATH);
  // A link on the way or at the end, or a file gone since git read it.
  if (!opened) return slow(path);
  struct stat st {};
  if (::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode)) return slow(path);
  // Canonical as it stands (no link, no "." or ".."), inside the root,
  // outside `.git`, not a folder, and tracked by the root's index, whose
  // ignore rules never apply to it: what reviewer_file accepts.
  return true;
}

}  // namespace tw
