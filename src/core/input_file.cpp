/*
 * Owns one descriptor, opened from a path or taken over from a caller, and closes it on
 * destruction. A bounded read first asks fstat on that same descriptor whether it is a regular
 * file, then appends blocks until the end of the file or the bound.
 */
#include "core/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/process.hpp"

namespace tw {

Result<InputFile> InputFile::open(const std::string& path) {
  // c_str() ends at the first NUL, so a path holding one would open a shorter, different path.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return InputFile(fd);
}

InputFile InputFile::adopt(Fd fd) { return InputFile(fd.release()); }

// The -1 left behind keeps the source's destructor from closing the descriptor now owned here.
InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InputFile::Info> InputFile::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(os_error_text(errno));
  return Info{static_cast<std::uint64_t>(st.st_size), st.st_mode, S_ISREG(st.st_mode)};
}

Result<FilePrefix> InputFile::read_prefix(std::size_t max_bytes) {
  TW_TRY(Info i, info());
  if (!i.regular) return fail("not a regular file");
  FilePrefix out;
  // Sized by the file as measured, never by the caller's bound alone.
  out.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(i.size, max_bytes)));
  char buf[65536];
  for (;;) {
    // Cannot wrap: a read asks for at most `room` bytes, and the probe byte is never appended.
    // With a bound of 10 and a 12-byte file, 10 bytes are kept, then the probe gets 1 and sets
    // `more`.
    const std::size_t room = max_bytes - out.bytes.size();
    // With the bound reached, one more byte tells whether the file goes on.
    const std::size_t want = room == 0 ? 1 : std::min(room, sizeof buf);
    ssize_t n = ::read(fd_, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    if (room == 0) {
      out.more = true;
      break;
    }
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool looks_binary_prefix(std::string_view bytes) {
  return bytes.substr(0, std::min(bytes.size(), kBinaryTestBytes)).find('\0') != std::string_view::npos;
}

}  // namespace tw
