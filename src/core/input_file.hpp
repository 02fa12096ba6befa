#pragma once
// Reading a file the program has already resolved to its canonical path,
// with the size bound enforced while reading: a huge file is never loaded
// to be measured afterwards.
//
// The open does not follow a symbolic link in the last component (a link
// swapped in after the path was checked is refused, not followed) and does
// not block on a FIFO; only regular files are read.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/beneath.hpp"
#include "core/result.hpp"

namespace tw {

// The first bytes of a file, and whether it holds more.
struct FilePrefix {
  std::string bytes;
  bool more = false;  // at least one byte lies beyond `bytes`
};

class InputFile {
 public:
  // Errors are the system's description ("... (os error <n>)").
  static Result<InputFile> open(const std::string& path);
  // Takes over a descriptor opened elsewhere (beneath a folder).
  static InputFile adopt(Fd fd);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // fstat of the open file: what is measured is what is read.
  struct Info {
    std::uint64_t size = 0;
    mode_t mode = 0;  // type and permission bits
    bool regular = false;
  };
  Result<Info> info() const;

  // Reads from the current position until EOF or `max_bytes` bytes are held;
  // one extra byte is tried so that `more` is exact. "not a regular file"
  // for anything but a regular file.
  Result<FilePrefix> read_prefix(std::size_t max_bytes);

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// True when any of the first 8000 bytes is NUL (all bytes of a shorter text).
bool looks_binary_prefix(std::string_view bytes);

inline constexpr std::size_t kBinaryTestBytes = 8000;

}  // namespace tw
