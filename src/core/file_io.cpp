#include "core/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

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

// The folder part and the name part of a path ("." for a bare name).
std::pair<std::string, std::string> split_parent(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Unique enough to make clashes rare; O_EXCL settles the rest.
std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
    v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32);
  v ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = hex[v & 15];
  return out;
}

Status write_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::optional<FilePrefix>> read_regular_file(const std::string& path, std::size_t max_bytes) {
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::optional<FilePrefix>();
  if (S_ISLNK(st.st_mode)) return fail(std::string(kIsSymlink));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
  // Opened without following and without blocking; the type is tested again
  // on the open descriptor, since the name may have been swapped meanwhile.
  auto file = InputFile::open(path);
  if (!file) return file.err();
  auto prefix = file->read_prefix(max_bytes);
  if (!prefix) return prefix.err();
  return std::optional<FilePrefix>(std::move(*prefix));
}

std::optional<WriteFailure> replace_file(const std::string& path, std::string_view content,
                                         const ReplaceOptions& options) {
  using Step = WriteFailure::Step;
  if (has_nul(path) || path.empty()) return WriteFailure{Step::write, os_error_text(EINVAL)};
  std::optional<mode_t> keep_mode;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return WriteFailure{Step::write, std::string(kIsSymlink)};
    // What the rename would say of a folder.
    if (S_ISDIR(st.st_mode)) return WriteFailure{Step::finalize, os_error_text(EISDIR)};
    if (!S_ISREG(st.st_mode)) return WriteFailure{Step::write, std::string(kNotRegular)};
    keep_mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return WriteFailure{Step::write, os_error_text(errno)};
  }

  auto [folder, name] = split_parent(path);
  if (name.empty()) return WriteFailure{Step::write, os_error_text(EISDIR)};
  // Hidden, and short enough to stay within the name limit whatever the
  // target's name is.
  const std::string stem = folder + "/." + name.substr(0, 64) + ".";
  const mode_t create_mode = keep_mode ? 0600 : options.new_file_mode.value_or(0666);
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 32 && raw < 0; ++attempt) {
    tmp = stem + random_suffix() + ".tmp";
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (raw < 0 && errno != EEXIST) return WriteFailure{Step::write, os_error_text(errno)};
  }
  if (raw < 0) return WriteFailure{Step::write, os_error_text(EEXIST)};
  FdGuard fd(raw);
  auto discard = [&tmp](Step step, std::string text) {
    ::unlink(tmp.c_str());
    return WriteFailure{step, std::move(text)};
  };
  // An existing file keeps its permissions exactly (the umask played no part).
  if (keep_mode && ::fchmod(fd.get(), *keep_mode) != 0) return discard(Step::write, os_error_text(errno));
  if (auto w = write_all(fd.get(), content); !w) return discard(Step::write, w.error());
  if (::fsync(fd.get()) != 0) return discard(Step::write, os_error_text(errno));
  if (fd.close_now() != 0) return discard(Step::write, os_error_text(errno));
  // rename replaces whatever name is there now, never what it points to.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return discard(Step::finalize, os_error_text(errno));
  // Best effort: the new name itself reaches the disk; the rename has
  // succeeded either way.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

Status create_private_folders(const std::string& path) {
  if (has_nul(path) || path.empty()) return fail(os_error_text(EINVAL));
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

Result<FolderLock> FolderLock::acquire(const std::string& folder, std::chrono::milliseconds wait) {
  if (has_nul(folder)) return fail(os_error_text(EINVAL));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  FolderLock lock(fd);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(os_error_text(errno));
    if (std::chrono::steady_clock::now() >= until) return fail("the folder is locked by another process");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace tw
