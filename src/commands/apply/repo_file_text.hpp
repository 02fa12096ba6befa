#pragma once
// Whole working-tree text files for applying a suggested fix: read the text
// as stored, and replace it as core/file_io.hpp's writer does (a temporary
// file beside it, flushed and renamed over it, where that keeps what a plain
// write keeps), so that a failure leaves the file as it was. Both open the
// file beneath the repository root once the guards have resolved it.

#include <cstddef>
#include <string>

#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kEditLimitBytes = 4194304;

// Failures, in order: "Not a valid git repository"; resolve_repo_file's
// messages; "Failed to read file: <error>"; "'<filePath>' is a binary file";
// "'<filePath>' is too large to edit here (max 4 MB)"; "'<filePath>' is not
// valid UTF-8 text". At most 4 MiB are read.
Result<std::string> read_repo_file_text(const std::string& repo_path, const std::string& file_path);

// Replaces an existing file (never creates one), keeping its permission
// bits, owner and group (a file the user may not write is refused with the
// system's reason). Failures, in order: "Not a valid git repository";
// resolve_repo_file's messages; "New content is too large (max 4 MB)";
// "Failed to read file: <error>"; "'<filePath>' is a binary file — refusing
// to overwrite"; "Cannot resolve parent directory"; "Failed to write temp
// file: <error>"; "Failed to replace file: <error>".
Status write_repo_file_text(const std::string& repo_path, const std::string& file_path, const std::string& content);

}  // namespace tw
