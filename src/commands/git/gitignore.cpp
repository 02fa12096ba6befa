#include "commands/git/gitignore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const char* const kSymlinkRefusal = "Refusing to edit .gitignore: it is a symbolic link";

// As for every other file of a repository that is read whole: a bound, so
// that a huge file is refused instead of loaded.
constexpr std::size_t kMaxGitignoreBytes = 4u << 20;

// nullopt content: the file does not exist.
Result<std::optional<std::string>> read_existing(const std::string& file) {
  // O_NONBLOCK: a FIFO in its place must not block the open.
  FileHandle fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    int e = errno;
    if (e == ENOENT) return std::optional<std::string>{};
    if (e == ELOOP) return fail(kSymlinkRefusal);
    return fail("Failed to read .gitignore: " + os_error_text(e));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("Failed to read .gitignore: " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("Failed to read .gitignore: not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxGitignoreBytes)
    return fail("Failed to read .gitignore: the file is larger than 4 MiB");
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Failed to read .gitignore: " + os_error_text(errno));
    }
    if (n == 0) break;
    // It grew after it was measured.
    if (content.size() + static_cast<std::size_t>(n) > kMaxGitignoreBytes)
      return fail("Failed to read .gitignore: the file is larger than 4 MiB");
    content.append(buf, static_cast<std::size_t>(n));
  }
  if (lossy_utf8(content) != content) return fail("Failed to read .gitignore: the file is not valid UTF-8 text");
  return std::optional<std::string>(std::move(content));
}

Status append(const std::string& file, const std::string& addition) {
  // Appending, not rewriting: the lines already there are never at risk,
  // not even when the write fails halfway.
  // O_NONBLOCK: a FIFO swapped in since the read must not block the open
  // (without a reader it fails with ENXIO); the type is tested again here.
  FileHandle fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == ELOOP) return fail(kSymlinkRefusal);
    return fail("Failed to write .gitignore: " + os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("Failed to write .gitignore: " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("Failed to write .gitignore: not a regular file");
  std::size_t done = 0;
  while (done < addition.size()) {
    ssize_t n = ::write(fd.get(), addition.data() + done, addition.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Failed to write .gitignore: " + os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status add_to_gitignore(const std::string& repo_path, const std::string& pattern) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (pattern.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return fail("Invalid .gitignore pattern: it must be one line without line breaks or NUL");
  const std::string file = repo_path + "/.gitignore";
  TW_TRY(std::optional<std::string> existing, read_existing(file));
  std::string content = existing.value_or("");
  const std::string_view wanted = trim(pattern);
  for (std::string_view line : output_lines(content)) {
    if (trim(line) == wanted) return {};
  }
  std::string addition;
  if (!content.empty() && content.back() != '\n') addition += '\n';
  addition += pattern;
  addition += '\n';
  return append(file, addition);
}

}  // namespace tw
