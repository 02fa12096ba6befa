#pragma once
// Whether the reviewer's read_file would show a tracked path, for the many
// paths of one search: reviewer_file's answer (with `tracked` set), with the
// repository's root resolved and opened once, and each folder on the way
// looked at once, however many hits lie beneath it.
//
// A path is taken the quick way only when nothing on it needs more than a
// look: every folder a real folder (not a link), no repository nested on
// the way, the file a regular file reached from the open root without
// following any link (openat2 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, one
// call per file). Anything else — a link at the end, a nested repository,
// a file that is no regular file, a path git would not print — gets
// reviewer_file itself, so the answer is always the one read_file gives;
// a folder that is a link refuses every path beneath it (a search excludes
// such folders before git runs; one made a link since is refused).
//
// What was learnt is kept in the object only: make one per call, never
// share one between calls or threads.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/beneath.hpp"

namespace tw {

class TrackedFileCheck {
 public:
  explicit TrackedFileCheck(std::string repo_path) : repo_path_(std::move(repo_path)) {}

  // `path` as git prints it (relative to the work tree's top).
  bool readable(const std::string& path);

 private:
  enum class FolderKind { plain, nested, refused };

  bool set_up();
  // The kind of the folder `prefix` ("a/b"), whose parent is plain.
  FolderKind folder(const std::string& prefix);
  bool slow(const std::string& path) const;

  std::string repo_path_;
  bool tried_ = false;
  std::optional<Folder> root_;  // the canonical root, once set up
  std::unordered_map<std::string, FolderKind> folders_;
  // The folder of the last path asked about and what it came to.
  std::string last_folder_;
  bool last_folder_known_ = false;
  FolderKind last_verdict_ = FolderKind::plain;
};

}  // namespace tw
