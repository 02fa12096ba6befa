#pragma once
// Whole-file reads and writes straight through the system calls, so that a
// failure carries the operating system's description ("... (os error N)").

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tw {

// True when something exists at the path (stat succeeds; links followed).
bool path_exists(const std::string& path);

// The file's bytes. A folder fails with EISDIR's text; a path holding a NUL
// byte is refused as invalid.
Result<std::string> read_file_bytes(const std::string& path);

// The file's bytes, which must be valid UTF-8 ("stream did not contain valid
// UTF-8" otherwise).
Result<std::string> read_utf8_file(const std::string& path);

// Creates the file or truncates it, then writes every byte (permissions: the
// defaults for new files, 0666 less the umask). No temporary file.
Status write_file_bytes(const std::string& path, std::string_view content);

// The text for a failure that is not UTF-8 input.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace tw
