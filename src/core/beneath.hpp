#pragma once
// Files opened beneath a folder held open by descriptor.
//
// A path inside a repository is checked once (the guards resolve it to its
// canonical form); afterwards every step — the open, a temporary file, the
// rename — starts from a descriptor of the checked folder and never reads
// the path text from the top again. A folder swapped for a link between the
// check and the use is then not followed out of the tree: no link is
// followed at all below the folder (the checked path is canonical, so a
// link met there is a change made since the check), ".." and absolute
// paths are refused, and "magic" links (/proc/<pid>/fd/...) are never
// followed.
//
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS)
// does this in one call; where the kernel lacks it (ENOSYS), a walk of one
// openat(O_NOFOLLOW) per component gives the same answer.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace tw {

// An owned file descriptor, closed when the object goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; -1 with errno set when close itself failed (data unwritten).
  int close_now();

 private:
  int fd_ = -1;
};

// The folder that holds the last component of a relative path, and that
// component's name.
struct ParentEntry;

// A folder held open by descriptor (O_RDONLY | O_DIRECTORY).
class Folder {
 public:
  // Opens the folder at `path`, following links in it: this is the path the
  // caller has already checked (a canonical repository root, the user's own
  // configuration folder). Errors are the system's text.
  static Result<Folder> open(const std::string& path);

  int fd() const { return fd_.get(); }

  // Opens `relative` ("a/b/c.txt"; empty and "." components skipped) below
  // this folder with the open(2) `flags` (O_CLOEXEC is always added; O_CREAT
  // needs `mode`). Refused with the system's text: a link anywhere on the way
  // or at the end (ELOOP), a ".." or absolute path (EXDEV), an empty path
  // (ENOENT), a component that is not a folder (ENOTDIR).
  Result<Fd> open_beneath(std::string_view relative, int flags, mode_t mode = 0) const;

  // Opens the folder holding the last component of `relative` (this folder
  // itself for a single name) and gives that name. Same refusals as
  // open_beneath; a path whose last component is empty, "." or ".." is
  // EINVAL.
  Result<ParentEntry> open_parent(std::string_view relative) const;

 private:
  explicit Folder(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

struct ParentEntry {
  Folder folder;
  std::string name;
};

// open_beneath through the component walk alone, as on a kernel without
// openat2; exposed so that both forms are tested alike.
Result<Fd> open_beneath_by_walk(int folder_fd, std::string_view relative, int flags, mode_t mode = 0);

}  // namespace tw
