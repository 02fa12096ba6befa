#include "core/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

#include <utf8.h>

#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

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

namespace {

using Step = WriteFailure::Step;

bool is_hex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Names this writer gives its temporary files, now (".<name>.tarnwell-tmp-
// <pid>-<hex>") and in earlier builds (".<name>.<16 hex>.tmp").
bool is_writer_temp_name(std::string_view n) {
  if (n.size() < 3 || n.front() != '.') return false;
  if (auto at = n.rfind(".tarnwell-tmp-"); at != std::string_view::npos && at > 0) {
    std::string_view tail = n.substr(at + 14);
    auto dash = tail.find('-');
    return dash != std::string_view::npos && is_digits(tail.substr(0, dash)) && is_hex(tail.substr(dash + 1));
  }
  if (n.ends_with(".tmp") && n.size() > 22) {
    std::string_view hex = n.substr(n.size() - 20, 16);
    return n[n.size() - 21] == '.' && is_hex(hex);
  }
  return false;
}

// Removes the temporary files of writes that were killed before they could
// clean up: only regular files with this writer's names, untouched for
// kLeftoverTempAge (a write still running touches its file as it goes).
void remove_leftover_temps(const Folder& folder) {
  int dup = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(kLeftoverTempAge).count();
  while (struct dirent* e = ::readdir(d)) {
    if (!is_writer_temp_name(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(folder.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now.tv_sec - st.st_mtim.tv_sec < age) continue;
    ::unlinkat(folder.fd(), e->d_name, 0);
  }
  ::closedir(d);
}

// Rewrites an open file from its start and cuts it to the new length.
Status write_in_place(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return fail(os_error_text(errno));
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

std::string temp_file_name(std::string_view name) {
  std::string shown = "file";
  if (utf8::is_valid(name.begin(), name.end())) {
    std::size_t cut = std::min<std::size_t>(name.size(), 64);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    shown = std::string(name.substr(0, cut));
  }
  return "." + shown + ".tarnwell-tmp-" + std::to_string(::getpid()) + "-" + random_suffix();
}

std::optional<WriteFailure> replace_file(const std::string& path, std::string_view content,
                                         const ReplaceOptions& options) {
  if (has_nul(path) || path.empty()) return WriteFailure{Step::write, os_error_text(EINVAL)};
  auto [folder_path, name] = split_parent(path);
  if (name.empty()) return WriteFailure{Step::write, os_error_text(EISDIR)};
  // The folder is the caller's to name (links in it are followed); from
  // here on everything goes through its descriptor.
  auto folder = Folder::open(folder_path);
  if (!folder) return WriteFailure{Step::write, folder.error()};
  return replace_file_in(*folder, name, content, options);
}

std::optional<WriteFailure> replace_file_in(const Folder& folder, const std::string& name, std::string_view content,
                                            const ReplaceOptions& options) {
  if (has_nul(name) || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return WriteFailure{Step::write, os_error_text(EINVAL)};
  const int dir = folder.fd();

  std::optional<struct stat> existing;
  Fd target;  // the existing file, opened for writing as a plain write would
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return WriteFailure{Step::write, std::string(kIsSymlink)};
    // What the rename would say of a folder.
    if (S_ISDIR(st.st_mode)) return WriteFailure{Step::finalize, os_error_text(EISDIR)};
    if (!S_ISREG(st.st_mode)) return WriteFailure{Step::write, std::string(kNotRegular)};
    // Not truncated: only asked whether the user may write it at all.
    int raw = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
      if (errno == ELOOP) return WriteFailure{Step::write, std::string(kIsSymlink)};
      return WriteFailure{Step::refused, os_error_text(errno)};
    }
    target = Fd(raw);
    if (::fstat(target.get(), &st) != 0) return WriteFailure{Step::write, os_error_text(errno)};
    if (!S_ISREG(st.st_mode)) return WriteFailure{Step::write, std::string(kNotRegular)};
    existing = st;
  } else if (errno != ENOENT) {
    return WriteFailure{Step::write, os_error_text(errno)};
  }

  remove_leftover_temps(folder);

  const mode_t keep_mode = existing ? (existing->st_mode & 07777 & options.keep_mode_mask) : 0;
  auto in_place = [&]() -> std::optional<WriteFailure> {
    if (auto w = write_in_place(target.get(), content); !w) return WriteFailure{Step::write, w.error()};
    if (keep_mode != (existing->st_mode & 07777)) ::fchmod(target.get(), keep_mode);
    if (target.close_now() != 0) return WriteFailure{Step::write, os_error_text(errno)};
    return std::nullopt;
  };
  // A rename would cut the other names loose from the new content.
  if (existing && existing->st_nlink > 1) return in_place();

  const mode_t create_mode = existing ? 0600 : options.new_file_mode.value_or(0666);
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 32 && raw < 0; ++attempt) {
    tmp = temp_file_name(name);
    raw = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (raw < 0 && errno != EEXIST) {
      const int err = errno;
      // A folder that allows no new file, around a file the user may write.
      if (existing && (err == EACCES || err == EPERM)) return in_place();
      return WriteFailure{Step::write, os_error_text(err)};
    }
  }
  if (raw < 0) return WriteFailure{Step::write, os_error_text(EEXIST)};
  Fd fd(raw);
  auto discard = [&](Step step, std::string text) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return WriteFailure{step, std::move(text)};
  };
  if (existing) {
    // Owner and group as far as the user may give them (chown before chmod:
    // it clears the set-id bits).
    if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0)
      (void)::fchown(fd.get(), static_cast<uid_t>(-1), existing->st_gid);
    if (::fchmod(fd.get(), keep_mode) != 0) return discard(Step::write, os_error_text(errno));
  }
  if (auto w = write_all(fd.get(), content); !w) return discard(Step::write, w.error());
  if (::fsync(fd.get()) != 0) return discard(Step::write, os_error_text(errno));
  if (fd.close_now() != 0) return discard(Step::write, os_error_text(errno));
  // renameat replaces whatever name is there now, never what it points to.
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return discard(Step::finalize, os_error_text(errno));
  // Best effort: the new name itself reaches the disk; the rename has
  // succeeded either way.
  ::fsync(dir);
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
