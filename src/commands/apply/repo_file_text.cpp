#include "commands/apply/repo_file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <utf8.h>

#include "commands/git/checks.hpp"
#include "core/repo_path_guards.hpp"
#include "core/input_file.hpp"
#include "core/process.hpp"

namespace tw {
namespace {

std::atomic<unsigned long> temp_counter{0};

Status write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Creates the temporary file afresh (never writing through whatever might
// already carry its name), writes, sets the mode and flushes it to disk.
Status write_temp(const std::string& temp, const std::string& content, mode_t mode) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left behind by an earlier process that had our id.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), flags, 0600);
  }
  if (fd < 0) return fail(os_error_text(errno));
  Status s = write_all(fd, content);
  if (s && ::fchmod(fd, mode & 0777) != 0) s = fail(os_error_text(errno));
  if (s && ::fsync(fd) != 0) s = fail(os_error_text(errno));
  if (::close(fd) != 0 && s) s = fail(os_error_text(errno));
  return s;
}

void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has succeeded
  ::close(fd);
}

}  // namespace

std::string temp_file_name(const std::string& target_name) {
  const bool utf8_name = utf8::is_valid(target_name.begin(), target_name.end());
  return "." + (utf8_name ? target_name : std::string("file")) + ".tarnwell-tmp-" + std::to_string(::getpid()) + "-" +
         std::to_string(temp_counter.fetch_add(1));
}

Result<std::string> read_repo_file_text(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(std::string path, resolve_repo_file(repo_path, file_path));
  auto opened = InputFile::open(path);
  if (!opened) return fail("Failed to read file: " + opened.error());
  auto text = opened->read_prefix(kEditLimitBytes);
  if (!text) return fail("Failed to read file: " + text.error());
  if (looks_binary_prefix(text->bytes)) return fail("'" + file_path + "' is a binary file");
  if (text->more) return fail("'" + file_path + "' is too large to edit here (max 4 MB)");
  if (!utf8::is_valid(text->bytes.begin(), text->bytes.end()))
    return fail("'" + file_path + "' is not valid UTF-8 text");
  return std::move(text->bytes);
}

Status write_repo_file_text(const std::string& repo_path, const std::string& file_path, const std::string& content) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(std::string path, resolve_repo_file(repo_path, file_path));
  if (content.size() > kEditLimitBytes) return fail("New content is too large (max 4 MB)");

  auto existing = InputFile::open(path);
  if (!existing) return fail("Failed to read file: " + existing.error());
  // Only the bytes the binary test looks at are read.
  auto head = existing->read_prefix(kBinaryTestBytes);
  if (!head) return fail("Failed to read file: " + head.error());
  if (looks_binary_prefix(head->bytes)) return fail("'" + file_path + "' is a binary file \u2014 refusing to overwrite");
  auto info = existing->info();
  if (!info) return fail("Failed to read file: " + info.error());

  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return fail("Cannot resolve parent directory");
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string temp = (slash == 0 ? "" : dir) + "/" + temp_file_name(path.substr(slash + 1));

  if (auto s = write_temp(temp, content, info->mode); !s) {
    ::unlink(temp.c_str());
    return fail("Failed to write temp file: " + s.error());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("Failed to replace file: " + os_error_text(err));
  }
  sync_directory(dir);
  return {};
}

}  // namespace tw
