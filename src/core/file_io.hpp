#pragma once
// Whole-file reads and writes of files whose names come from outside (the
// page, a cloned repository, the configuration folder). A failure carries
// the operating system's description ("... (os error N)").
//
// Reading never follows a symbolic link in the last component and never
// blocks: the file is opened non-blocking and must be a regular file, so a
// FIFO or a device in its place is refused instead of hanging or streaming
// without end. Writing never touches the file in place: the bytes go to a
// new temporary file with a unique name in the same folder (created with
// O_CREAT|O_EXCL|O_NOFOLLOW, so nothing planted there is followed) and a
// rename puts it in place, so a reader, a crash or a kill sees the whole old
// content or the whole new one.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
  // them); nullopt: 0666 less the umask. An existing file keeps its own.
  std::optional<mode_t> new_file_mode;
};

// Where a replacement failed: while preparing or writing the temporary file,
// or while renaming it into place. The target is unchanged either way and
// the temporary file is removed.
struct WriteFailure {
  enum class Step { write, finalize } step = Step::write;
  std::string text;
};

// Replaces the file's content with `content`. Refuses a final component that
// is a symbolic link (kIsSymlink), a folder (EISDIR's text, at the finalize
// step) or anything else but a regular file (kNotRegular); creates no folder.
std::optional<WriteFailure> replace_file(const std::string& path, std::string_view content,
                                         const ReplaceOptions& options = {});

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
