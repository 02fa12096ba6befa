#pragma once
// A repository file's bytes as base64 text for the interface's image
// previews and comparisons: from the working tree, or as a checkout of a
// revision would write it. At most 20 MiB, enforced while reading.

#include <cstddef>
#include <optional>
#include <string>

#include "core/byte_buffer.hpp"
#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kPreviewLimitBytes = 20971520;

// Failures, in order: "Not a valid git repository"; the textual path guard.
// With `rev`: "Invalid revision '<rev>'", read_file_at_revision's messages,
// "'<filePath>' does not exist at revision '<rev>'". Without: the resolution
// messages (a `.git` component reads "Reading .git internals is not
// allowed"), "'<filePath>' is a directory", "Cannot stat file: <error>",
// "Cannot read file: <error>". Both: "File is too large to preview (max 20 MB)".
// The text is the reply's: the base64 as one JSON string.
Result<ByteBuffer> read_file_base64(const std::string& repo_path, const std::string& file_path,
                                     const std::optional<std::string>& rev);

}  // namespace tw
