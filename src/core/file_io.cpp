#include "core/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <thread>
#include <vector>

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
  if (::lstat(path.c_str(), &st) != 0) {
    // Only "nothing there" is missing: a name too long, a loop of links or
    // a folder on the way that may not be searched are errors.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FilePrefix>();
    return fail(os_error_text(errno));
  }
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

constexpr std::string_view kTempTag = ".tarnwell-tmp-";

// How much of the target's name a temporary name carries: its first 64
// bytes, "file" when it is not UTF-8.
std::string shown_name(std::string_view name) {
  if (!utf8::is_valid(name.begin(), name.end())) return "file";
  std::size_t cut = std::min<std::size_t>(name.size(), 64);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

bool all_of_chars(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

// Whether `candidate` is a name temp_file_name gives the target `name`:
// "." + its shown name + the tag + decimal process id + "-" + exactly 16
// lowercase hexadecimal digits. The process id is returned.
std::optional<pid_t> temp_name_of(std::string_view candidate, std::string_view name) {
  const std::string prefix = "." + shown_name(name) + std::string(kTempTag);
  if (!candidate.starts_with(prefix)) return std::nullopt;
  std::string_view tail = candidate.substr(prefix.size());
  const auto dash = tail.find('-');
  if (dash == std::string_view::npos || dash > 9) return std::nullopt;
  std::string_view pid = tail.substr(0, dash), hex = tail.substr(dash + 1);
  if (!all_of_chars(pid, [](char c) { return c >= '0' && c <= '9'; }) || hex.size() != 16 ||
      !all_of_chars(hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// When the process `pid` started, on the real-time clock; nullopt when
// it cannot be told, and also for a process that has ended but not been
// reaped (a zombie writes nothing more): then `*ended` is set.
std::optional<struct timespec> process_start(pid_t pid, bool* ended) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  // The command name (field 2) may hold anything, ")" too: the fields
  // after it follow the last ")".
  const char* p = std::strrchr(buf, ')');
  if (!p) return std::nullopt;
  ++p;
  char state = 0;
  unsigned long long start_ticks = 0;
  // Field 3 is the state, field 22 the start in clock ticks since boot.
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return std::nullopt;
    if (field == 3) state = *p;
    if (field == 22) start_ticks = std::strtoull(p, nullptr, 10);
    while (*p != ' ' && *p != '\0') ++p;
  }
  if (state == 'Z' || state == 'X') {
    *ended = true;
    return std::nullopt;
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  struct timespec real {}, boot {};
  if (ticks <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
    return std::nullopt;
  const long double since_start = (boot.tv_sec + boot.tv_nsec / 1e9L) - static_cast<long double>(start_ticks) / ticks;
  const long double started = (real.tv_sec + real.tv_nsec / 1e9L) - since_start;
  struct timespec out {};
  out.tv_sec = static_cast<time_t>(started);
  out.tv_nsec = static_cast<long>((started - static_cast<long double>(out.tv_sec)) * 1e9L);
  return out;
}

// Whether the writer that named its temporary file with `pid` can no
// longer be writing it, the file having last been written at `written`:
// no such process, a zombie, or a process that started after that (the
// number was given again to a newer process, of any program, this one
// included). Whatever cannot be told counts as a writer still at work.
bool writer_gone(pid_t pid, const struct timespec& written) {
  if (pid <= 0) return false;  // no writer's number; kill() would reach a group
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  bool ended = false;
  const auto started = process_start(pid, &ended);
  if (ended) return true;
  if (!started) return false;
  // A second's room for the clocks' grain: a live writer started before
  // it made its file, so only a start clearly later tells a newer process.
  return started->tv_sec > written.tv_sec + 1;
}

// Whether a writer holds the lock a write keeps on its temporary file until
// it is renamed into place (replace_file_in). A number that names no
// process here may be a live writer's all the same: one in another process
// namespace (a container, a sandbox) or on another machine sharing the
// folder, or one whose start the file's time, taken by a coarse or a
// server's clock, seems to follow. False where the system keeps no such
// locks: then the number alone decides.
bool still_locked(const Folder& folder, const char* file, const struct stat& seen) {
  Fd fd(::openat(folder.fd(), file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return true;  // not the file seen: left alone
  if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) return true;
  // Shared: all a file opened for reading may take on every system.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK || errno == EINTR;
}

// Removes the temporary files that killed writes of this same target left
// behind: only regular files named as temp_file_name names them for it,
// whose writer is gone (writer_gone), and that the caller does not know as
// a file of its own (a name git tracks). A live writer's file stays: it is
// about to be renamed into place.
void remove_leftover_temps(const Folder& folder, const std::string& name, const ReplaceOptions& options) {
  int dup = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return;
  DIR* d = ::fdopendir(dup);
  if (!d) {
    ::close(dup);
    return;
  }
  std::vector<std::string> found;
  while (struct dirent* e = ::readdir(d)) {
    auto pid = temp_name_of(e->d_name, name);
    if (!pid) continue;
    struct stat st {};
    if (::fstatat(folder.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!writer_gone(*pid, st.st_mtim) || still_locked(folder, e->d_name, st)) continue;
    found.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& leftover : found) {
    if (options.is_tracked && options.is_tracked(leftover)) continue;
    ::unlinkat(folder.fd(), leftover.c_str(), 0);
  }
}

std::string fsize_error() { return "the new content is over the file-size limit: " + os_error_text(EFBIG); }

// Whether a file of `size` bytes passes the soft file-size limit: past it
// the write would fail half done (or the process be killed by SIGXFSZ).
bool within_size_limit(std::size_t size) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<rlim_t>(size) <= lim.rlim_cur;
}

// SIGXFSZ held back on this thread while a write runs, so that a limit met
// anyway (lowered meanwhile) fails the write with EFBIG instead of killing
// the process; one the write raised is taken before the mask is restored.
class SizeSignalHeld {
 public:
  SizeSignalHeld() {
    sigemptyset(&xfsz_);
    sigaddset(&xfsz_, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &xfsz_, &old_);
  }
  ~SizeSignalHeld() {
    if (!sigismember(&old_, SIGXFSZ)) {
      const struct timespec zero {};
      while (::sigtimedwait(&xfsz_, nullptr, &zero) == SIGXFSZ) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SizeSignalHeld(const SizeSignalHeld&) = delete;
  SizeSignalHeld& operator=(const SizeSignalHeld&) = delete;

 private:
  sigset_t xfsz_{}, old_{};
};

Status pwrite_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The whole content at offset 0, cut to its length and flushed; the text
// names the step that failed.
Status put_content(int fd, std::string_view content) {
  if (auto w = pwrite_all(fd, content); !w) return fail("writing the new content in place: " + w.error());
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
    return fail("cutting the file to its new length: " + os_error_text(errno));
  if (::fsync(fd) != 0) return fail("flushing the new content to the disk: " + os_error_text(errno));
  return {};
}

// Rewrites the open file `fd` (the entry `name` of `dir`) from its start,
// so that its inode, hard links, owner and group stay. It cannot tear the
// file on a failure the system reports: the old bytes are read aside first
// (the file may hold at most kInPlaceKeepBytes), the new size is checked
// against the file-size limit and its blocks are reserved before anything
// is written, and if a write still fails the old bytes and length are put
// back. (A kill in the middle of the write is what this path cannot undo;
// the rename path, taken wherever it can keep what a plain write keeps, can.)
std::optional<WriteFailure> rewrite_in_place(int dir, const std::string& name, int fd, std::string_view content) {
  using Step = WriteFailure::Step;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return WriteFailure{Step::in_place, os_error_text(errno)};
  // The old bytes, read through a descriptor of the same file.
  auto reader = Fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!reader.valid())
    return WriteFailure{Step::in_place, "reading the old content to keep it aside: " + os_error_text(errno)};
  struct stat rst {};
  if (::fstat(reader.get(), &rst) != 0 || rst.st_dev != st.st_dev || rst.st_ino != st.st_ino)
    return WriteFailure{Step::in_place, "reading the old content to keep it aside: the file was replaced meanwhile"};
  InputFile in = InputFile::adopt(std::move(reader));
  auto old = in.read_prefix(kInPlaceKeepBytes);
  if (!old) return WriteFailure{Step::in_place, "reading the old content to keep it aside: " + old.error()};
  if (old->more)
    return WriteFailure{Step::in_place, "the file is larger than 64 MiB, too large to keep its old content aside "
                                        "while it is rewritten in place"};
  const std::string& before = old->bytes;

  if (!within_size_limit(content.size()))
    return WriteFailure{Step::in_place, fsize_error()};
  if (content.size() > before.size() &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0) {
    const int err = errno;
    // A file system that reserves nothing still has the restore below.
    if (err != EOPNOTSUPP && err != ENOSYS) {
      (void)::ftruncate(fd, static_cast<off_t>(before.size()));  // frees what was reserved past the end
      return WriteFailure{Step::in_place, "reserving space for the new content: " + os_error_text(err)};
    }
  }

  SizeSignalHeld held;
  auto put = put_content(fd, content);
  if (put) return std::nullopt;
  std::string text = put.error();
  if (auto back = pwrite_all(fd, before); !back) {
    text += "; putting the old content back failed too: " + back.error();
  } else if (::ftruncate(fd, static_cast<off_t>(before.size())) != 0 || ::fsync(fd) != 0) {
    text += "; putting the old length back failed too: " + os_error_text(errno);
  } else {
    text += "; the old content was put back";
  }
  return WriteFailure{Step::in_place, std::move(text)};
}

// Gives the nameless file open as `fd` a temporary name of the target
// `name` in `dir` (linkat through /proc, which any user may; the empty-path
// form needs a privilege); "" when neither works.
std::string name_anonymous_file(int fd, int dir, const std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string tmp = temp_file_name(name);
    if (::linkat(AT_FDCWD, proc, dir, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return tmp;
    if (errno == EEXIST) continue;
    if (::linkat(fd, "", dir, tmp.c_str(), AT_EMPTY_PATH) == 0) return tmp;
    if (errno != EEXIST) return "";
  }
  return "";
}

}  // namespace

std::string temp_file_name(std::string_view name) {
  return "." + shown_name(name) + std::string(kTempTag) + std::to_string(::getpid()) + "-" + random_suffix();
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

  remove_leftover_temps(folder, name, options);

  const mode_t keep_mode = existing ? (existing->st_mode & 07777 & options.keep_mode_mask) : 0;
  auto in_place = [&]() -> std::optional<WriteFailure> {
    if (auto w = rewrite_in_place(dir, name, target.get(), content)) return w;
    if (keep_mode != (existing->st_mode & 07777)) ::fchmod(target.get(), keep_mode);
    if (target.close_now() != 0) return WriteFailure{Step::in_place, os_error_text(errno)};
    return std::nullopt;
  };
  // A rename would cut the other names loose from the new content.
  if (existing && existing->st_nlink > 1) return in_place();
  if (!within_size_limit(content.size())) return WriteFailure{Step::write, fsize_error()};

  const mode_t create_mode = existing ? 0600 : options.new_file_mode.value_or(0666);
  // The new content goes first to a file without a name (O_TMPFILE), which
  // is named only to be renamed over the target at once: a write killed
  // before that leaves nothing behind, and one killed between the two
  // steps a name that the next write takes away (remove_leftover_temps).
  // Where the system offers no such file or cannot name one (no /proc), a
  // named temporary file is written instead.
  for (const bool anonymous : {true, false}) {
    std::string tmp;
    Fd fd;
    if (anonymous) {
      fd = Fd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
      if (!fd.valid()) continue;
    } else {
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
      fd = Fd(raw);
    }
    // Held until the rename is done (through `lock`, a second descriptor
    // of the same open file, once `fd` is closed): the next write keeps a
    // file so held (still_locked). Where the system keeps no such locks,
    // the writer's number alone tells.
    (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
    Fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    auto discard = [&](Step step, std::string text) {
      if (!tmp.empty()) ::unlinkat(dir, tmp.c_str(), 0);
      return WriteFailure{step, std::move(text)};
    };
    if (existing) {
      // Owner and group as far as the user may give them (chown before
      // chmod: it clears the set-id bits).
      if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0)
        (void)::fchown(fd.get(), static_cast<uid_t>(-1), existing->st_gid);
      // A new file that cannot carry them (a user outside the file's group,
      // a file of another user that this one may write) would hand the file
      // to this user's group: a plain write keeps both, so the file is
      // rewritten in place.
      struct stat made {};
      if (::fstat(fd.get(), &made) != 0) return discard(Step::write, os_error_text(errno));
      if (made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) {
        fd = Fd();
        if (!tmp.empty()) ::unlinkat(dir, tmp.c_str(), 0);
        return in_place();
      }
      if (::fchmod(fd.get(), keep_mode) != 0) return discard(Step::write, os_error_text(errno));
    }
    SizeSignalHeld held;
    if (auto w = write_all(fd.get(), content); !w) return discard(Step::write, w.error());
    if (::fsync(fd.get()) != 0) return discard(Step::write, os_error_text(errno));
    if (anonymous) {
      tmp = name_anonymous_file(fd.get(), dir, name);
      if (tmp.empty()) continue;  // the nameless file goes with its descriptor
    }
    if (fd.close_now() != 0) return discard(Step::write, os_error_text(errno));
    // renameat replaces whatever name is there now, never what it points to.
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return discard(Step::finalize, os_error_text(errno));
    // Best effort: the new name itself reaches the disk; the rename has
    // succeeded either way.
    ::fsync(dir);
    return std::nullopt;
  }
  return WriteFailure{Step::write, os_error_text(EIO)};  // not reached: the named pass always ends the loop
}

std::optional<WriteFailure> append_file_in(const Folder& folder, const std::string& name, std::string_view addition,
                                           mode_t new_file_mode) {
  if (has_nul(name) || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return WriteFailure{Step::write, os_error_text(EINVAL)};
  // O_NONBLOCK: a FIFO in its place must not block the open (without a
  // reader it fails with ENXIO); the type is tested on the descriptor.
  Fd fd(::openat(folder.fd(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 new_file_mode));
  if (!fd.valid()) {
    if (errno == ELOOP) return WriteFailure{Step::write, std::string(kIsSymlink)};
    return WriteFailure{Step::write, os_error_text(errno)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return WriteFailure{Step::write, os_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return WriteFailure{Step::write, std::string(kNotRegular)};
  if (!within_size_limit(static_cast<std::size_t>(st.st_size) + addition.size()))
    return WriteFailure{Step::write, fsize_error()};
  SizeSignalHeld held;
  if (auto w = write_all(fd.get(), addition); !w) {
    // What a part-done append added goes again.
    (void)::ftruncate(fd.get(), st.st_size);
    return WriteFailure{Step::write, w.error()};
  }
  if (fd.close_now() != 0) return WriteFailure{Step::write, os_error_text(errno)};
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

Result<FolderLock> lock_repo_edits(const std::string& repo_root) {
  auto lock = FolderLock::acquire(repo_root, kRepoEditLockWait);
  if (!lock && lock.error() == "the folder is locked by another process")
    return fail("another edit of the repository's files is still running; try again");
  return lock;
}

}  // namespace tw
