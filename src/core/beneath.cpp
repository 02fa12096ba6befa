#include "core/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close_now() {
  int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

namespace {

// Calls `each` with every component that names something, in order:
// empty and "." ones skipped.
template <class Each>
void each_component(std::string_view relative, Each each) {
  std::size_t i = 0;
  while (i <= relative.size()) {
    std::size_t slash = relative.find('/', i);
    std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
    std::string_view c = relative.substr(i, end - i);
    if (!c.empty() && c != ".") each(c);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
}

// The components that name something: empty and "." ones dropped.
std::vector<std::string_view> components(std::string_view relative) {
  std::vector<std::string_view> out;
  each_component(relative, [&out](std::string_view c) { out.push_back(c); });
  return out;
}

// Whether `relative` names anything (a component neither empty nor "."),
// and whether any component is "..": what Folder::open_beneath checks on
// every call, without making the list.
struct Shape {
  bool names_something = false;
  bool climbs = false;
};
Shape shape_of(std::string_view relative) {
  Shape shape;
  each_component(relative, [&shape](std::string_view c) {
    shape.names_something = true;
    if (c == "..") shape.climbs = true;
  });
  return shape;
}

// What the kernel says of a failed openat of `name` in `dir`, with a link
// there reported as a link whatever the open's own errno (O_DIRECTORY on a
// link gives ENOTDIR).
int classify(int dir, const std::string& name, int err) {
  if (err == ENOTDIR || err == ELOOP) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  }
  return err;
}

std::atomic<bool> openat2_missing{false};

}  // namespace

Result<Fd> open_beneath_by_walk(int folder_fd, std::string_view relative, int flags, mode_t mode) {
  if (has_nul(relative)) return fail(os_error_text(EINVAL));
  if (!relative.empty() && relative.front() == '/') return fail(os_error_text(EXDEV));
  auto parts = components(relative);
  if (parts.empty()) return fail(os_error_text(ENOENT));
  for (auto p : parts)
    if (p == "..") return fail(os_error_text(EXDEV));
  Fd held;
  int cur = folder_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name(parts[i]);
    int next = ::openat(cur, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(os_error_text(classify(cur, name, errno)));
    held = Fd(next);
    cur = held.get();
  }
  const std::string last(parts.back());
  int fd = ::openat(cur, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(classify(cur, last, errno)));
  return Fd(fd);
}

Result<Folder> Folder::open(const std::string& path) {
  if (has_nul(path) || path.empty()) return fail(os_error_text(EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return Folder(Fd(fd));
}

Result<Fd> Folder::open_beneath(std::string_view relative, int flags, mode_t mode) const {
  if (has_nul(relative)) return fail(os_error_text(EINVAL));
  const Shape shape = shape_of(relative);
  if (!shape.names_something) return fail(os_error_text(ENOENT));
  // The kernel allows a ".." that stays beneath; the paths given here are
  // canonical and never hold one, so one is refused as the walk refuses it.
  if (shape.climbs) return fail(os_error_text(EXDEV));
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string rel(relative);
    for (;;) {
      long fd = ::syscall(SYS_openat2, fd_.get(), rel.c_str(), &how, sizeof how);
      if (fd >= 0) return Fd(static_cast<int>(fd));
      // The kernel may ask for a retry when a rename raced the lookup.
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno == ENOSYS) {
        openat2_missing.store(true, std::memory_order_relaxed);
        break;
      }
      return fail(os_error_text(errno));
    }
  }
  return open_beneath_by_walk(fd_.get(), relative, flags, mode);
}

Result<ParentEntry> Folder::open_parent(std::string_view relative) const {
  if (has_nul(relative)) return fail(os_error_text(EINVAL));
  while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fail(os_error_text(EINVAL));
  const std::string_view above = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  if (!shape_of(above).names_something) {
    int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return fail(os_error_text(errno));
    return ParentEntry{Folder(Fd(dup)), std::string(name)};
  }
  TW_TRY(Fd dir, open_beneath(above, O_RDONLY | O_DIRECTORY));
  return ParentEntry{Folder(std::move(dir)), std::string(name)};
}

}  // namespace tw
