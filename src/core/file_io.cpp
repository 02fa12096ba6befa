#include "core/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utf8.h>

#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a failure of close itself (data not written).
  int close_now() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

bool path_exists(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_file_bytes(const std::string& path) {
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_utf8_file(const std::string& path) {
  TW_TRY(std::string bytes, read_file_bytes(path));
  if (!utf8::is_valid(bytes.begin(), bytes.end())) return fail(std::string(kNotUtf8));
  return bytes;
}

Status write_file_bytes(const std::string& path, std::string_view content) {
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  FdGuard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (fd.close_now() != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace tw
