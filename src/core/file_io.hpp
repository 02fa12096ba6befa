#pragma once
// Whole-file reads and writes of files whose names come from outside (the
// page, a cloned repository, the configuration folder). A failure carries
// the operating system's description ("... (os error N)").
//
// Reading never follows a symbolic link in the last component and never
// blocks: the file is opened non-blocking and must be a regular file, so a
// FIFO or a device in its place is refused instead of hanging or streaming
// without end. Writing goes, wherever it can keep what a plain write keeps,
// to a new temporary file in the same folder (nameless, O_TMPFILE, and
// given a unique name only for the rename; else created with a unique name
// and O_CREAT|O_EXCL|O_NOFOLLOW, so nothing planted there is followed) and
// a rename puts it in place, so a reader, a crash or a kill sees the whole
// old content or the whole new one.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/beneath.hpp"
#include "core/input_file.hpp"
#include "core/result.hpp"

namespace tw {

// Failure texts of the readers and the writer.
inline constexpr std::string_view kIsSymlink = "it is a symbolic link";
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The first `max_bytes` bytes of a regular file (with `more` set when it
// holds further bytes); nullopt when nothing is there (ENOENT, or ENOTDIR: a
// file where a folder on the way should be); any other failed lookup is an
// error. Failures: kIsSymlink, kNotRegular (a FIFO, a device),
// the system's text (EISDIR's for a folder).
Result<std::optional<FilePrefix>> read_regular_file(const std::string& path,
                                                    std::size_t max_bytes = static_cast<std::size_t>(-1));

struct ReplaceOptions {
  // Permissions of a file that did not exist (the umask may only tighten
  // them); nullopt: 0666 less the umask. An existing file keeps its own,
  // less the bits outside `keep_mode_mask`.
  std::optional<mode_t> new_file_mode;
  mode_t keep_mode_mask = 01777;  // set-id bits go, as a plain write by a user clears them
  // Whether a name of the target's folder is a file of the user's own (one
  // git tracks, for a folder of a repository): a leftover temporary file of
  // that name is then kept. Unset: every leftover of this writer may go.
  std::function<bool(const std::string& name)> is_tracked;
};

// Where a replacement failed: the target refused as a plain write would
// refuse it (not writable by the user, a read-only file system: the
// system's reason), preparing or writing the temporary file, rewriting the
// file in place (the text names the step: keeping the old content aside,
// the file-size limit, reserving space, writing, cutting, flushing, and
// whether the old content was put back), or renaming the temporary file
// into place. The target keeps its old content in every case and the
// temporary file is removed.
struct WriteFailure {
  enum class Step { refused, write, in_place, finalize } step = Step::write;
  std::string text;
};

// The most an in-place rewrite keeps aside (in memory) to put back on a
// failure; a larger file that only an in-place rewrite could replace is
// refused.
inline constexpr std::size_t kInPlaceKeepBytes = 64u << 20;

// Replaces the file's content with `content`, keeping what a plain write
// keeps. Refuses a final component that is a symbolic link (kIsSymlink), a
// folder (EISDIR's text, at the finalize step) or anything else but a
// regular file (kNotRegular); creates no folder. An existing file must be
// writable by the user (else Step::refused). The new content goes to a
// temporary file beside the target, given the target's mode, owner and
// group (as far as the user may set them), and is renamed over it; where
// that cannot keep what a plain write keeps — the folder allows no new
// file, the file has further hard links, or the new file cannot be given
// the old one's owner and group — the file is rewritten in place instead,
// in a way that puts the old content back on any failure the system
// reports (a kill during that rewrite is the one thing it cannot undo).
// Both ways check the soft file-size limit first and hold SIGXFSZ back, so
// that limit fails the write instead of killing the process. The temporary
// file has a name only between its link and its rename where the system
// allows a nameless one (O_TMPFILE and /proc), so a kill rarely leaves one;
// a temporary file that a killed write of this same target left behind
// (its writer gone: no process of its number, a zombie, or one started
// after the file was last written, the number reused; not a name
// options.is_tracked claims) is removed on the way; no other name is ever
// removed.
std::optional<WriteFailure> replace_file(const std::string& path, std::string_view content,
                                         const ReplaceOptions& options = {});

// replace_file for the entry `name` of a folder already held open: the
// temporary file, the rename and the in-place write all go through the
// folder's descriptor. `name` is a single component.
std::optional<WriteFailure> replace_file_in(const Folder& folder, const std::string& name, std::string_view content,
                                            const ReplaceOptions& options = {});

// Appends `addition` to the entry `name` of the folder (a single component),
// creating it with `new_file_mode` (less the umask) when missing; the lines
// already there are never rewritten. Refuses a link (kIsSymlink) and
// anything but a regular file (kNotRegular); checks the file-size limit
// first and holds SIGXFSZ back; a write that fails cuts the file back to
// its old length, so a failure leaves it as it was. Texts at Step::write.
std::optional<WriteFailure> append_file_in(const Folder& folder, const std::string& name, std::string_view addition,
                                           mode_t new_file_mode = 0644);

// The temporary file's name for a target named `name`: "." + the name (its
// first 64 bytes; "file" when it is not UTF-8) + ".tarnwell-tmp-" + the
// process id + "-" + 16 random hexadecimal digits.
std::string temp_file_name(std::string_view name);

// Creates the folder and every missing parent with permissions 0700;
// existing folders are left as they are.
Status create_private_folders(const std::string& path);

// An advisory lock (flock) on a folder, shared by every process that takes
// it; released when the object goes.
class FolderLock {
 public:
  // Waits at most `wait` for another holder; then fails with "the folder
  // is locked by another process".
  static Result<FolderLock> acquire(const std::string& folder, std::chrono::milliseconds wait);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How long an edit of a repository's own files waits for another one.
inline constexpr std::chrono::seconds kRepoEditLockWait{30};

// Serialises the read-modify-write of the files the program edits in a
// working tree's root (.gitattributes, .gitignore, .tarnwell.json): the
// lock of the root folder itself, so that threads of one process and two
// copies of the program wait for each other and no edit is written over
// one made meanwhile. git takes no such lock; nothing else waits on it.
Result<FolderLock> lock_repo_edits(const std::string& repo_root);

}  // namespace tw
