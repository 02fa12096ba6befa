#pragma once
// One changed working-tree file shown whole, each line marked added, removed
// or unchanged: HEAD's version against the index's (staged) or the file on
// disk, compared by the line diff.
//
// The file on disk passes the textual path guard, is resolved to its
// canonical path, must stay inside the repository and outside `.git` (a
// tracked symbolic link to .git/config must not show its contents), and is
// read only up to the same bound as the other readers of repository files
// (20 MiB); a file with a NUL in its first 8000 bytes is refused as binary.
// The same bound and test hold for the versions git prints.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kMaxShownFileBytes = 20971520;
inline constexpr std::size_t kBinaryProbeBytes = 8000;

struct FileChangeLine {
  std::uint32_t line_no = 0;  // the line's number in the new text; 0 for a removed line
  std::string content;        // without its LF; a CR that ended the line stays
  std::string change_type;    // "added", "removed" or "unchanged"
};

struct FileWithChanges {
  std::string path;
  std::vector<FileChangeLine> lines;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
};

Json to_json(const FileChangeLine& line);
Json to_json(const FileWithChanges& file);

// The lines of two texts merged (CR LF pairs first become LF). Pure.
FileWithChanges compare_file_texts(const std::string& path, std::string old_text, std::string new_text);

// Failures: "Not a valid git repository"; with `staged` false the path
// guard's messages, "Cannot resolve repository root: <error>", "Path escapes
// the repository", "Reading .git internals is not allowed"; and
// "'<filePath>' is too large to show (max 20 MB)", "'<filePath>' is a binary
// file". A version that git cannot show, or a file that is missing,
// unreadable or not UTF-8, counts as an empty text.
Result<FileWithChanges> file_with_changes(const std::string& repo_path, const std::string& file_path, bool staged);

}  // namespace tw
