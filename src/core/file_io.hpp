#pragma once
// Whole-file reads and writes of files whose names come from outside (the
// page, a cloned repository, the configuration folder). A failure carries
// the operating system's description ("... (os error N)").
//
// Reading never follows a symbolic link in the last component and never
// blocks: the file is opened non-blocking and must be a regular file, so a
// FIFO or a device in its place is refused instead of hanging or streaming
// without end. Writing goes, wherever it can keep what a plain write keeps,
// to a new temporary file with a unique name in the same folder (created
// with O_CREAT|O_EXCL|O_NOFOLLOW, so nothing planted there is followed) and
// a rename puts it in place, so a reader, a crash or a kill sees the whole
// old content or the whole new one.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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
// holds further bytes); nullopt when the path cannot be looked up (usually:
// nothing is there). Failures: kIsSymlink, kNotRegular (a FIFO, a device),
// the system's text (EISDIR's for a folder).
Result<std::optional<FilePrefix>> read_regular_file(const std::string& path,
                                                    std::size_t max_bytes = static_cast<std::size_t>(-1));

struct ReplaceOptions {
  // Permissions of a file that did not exist (the umask may only tighten
  // them); nullopt: 0666 less the umask. An existing file keeps its own,
  // less the bits outside `keep_mode_mask`.
  std::optional<mode_t> new_file_mode;
  mode_t keep_mode_mask = 01777;  // set-id bits go, as a plain write by a user clears them
};

// Where a replacement failed: the target refused as a plain write would
// refuse it (not writable by the user, a read-only file system: the
// system's reason), preparing or writing the new content, or renaming it
// into place. The target is unchanged in every case and the temporary file
// is removed.
struct WriteFailure {
  enum class Step { refused, write, finalize } step = Step::write;
  std::string text;
};

// Replaces the file's content with `content`, keeping what a plain write
// keeps. Refuses a final component that is a symbolic link (kIsSymlink), a
// folder (EISDIR's text, at the finalize step) or anything else but a
// regular file (kNotRegular); creates no folder. An existing file must be
// writable by the user (else Step::refused). The new content goes to a
// temporary file beside the target, given the target's mode, owner and
// group (as far as the user may set them), and is renamed over it; where
// that cannot keep what a plain write keeps — the folder allows no new
// file, or the file has further hard links — the file is rewritten in
// place instead. A temporary file of this writer that a killed write left
// behind (older than kLeftoverTempAge) is removed on the way.
std::optional<WriteFailure> replace_file(const std::string& path, std::string_view content,
                                         const ReplaceOptions& options = {});

// replace_file for the entry `name` of a folder already held open: the
// temporary file, the rename and the in-place write all go through the
// folder's descriptor. `name` is a single component.
std::optional<WriteFailure> replace_file_in(const Folder& folder, const std::string& name, std::string_view content,
                                            const ReplaceOptions& options = {});

// The temporary file's name for a target named `name`: "." + the name (its
// first 64 bytes; "file" when it is not UTF-8) + ".tarnwell-tmp-" + the
// process id + "-" + 16 random hexadecimal digits.
std::string temp_file_name(std::string_view name);

// How old a temporary file of the writer must be before a later write to its
// folder takes it for the leftover of a killed write and removes it.
inline constexpr std::chrono::minutes kLeftoverTempAge{5};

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

}  // namespace tw
