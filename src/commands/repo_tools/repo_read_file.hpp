#pragma once
// The reviewer's "read_file" tool: numbered lines of one working-tree file,
// written for an AI model to read. Refusals of unsafe paths, directories and
// git-ignored files are failures; a binary file, an empty window and a cut
// reply are notices inside the successful text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/repo_beneath.hpp"
#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kReviewerReadBytes = 262144;
inline constexpr std::uint32_t kReviewerReadLines = 2000;

// Failures, in order: "Not a valid git repository"; the path guards'
// messages (a `.git` component after resolution reads "Reading .git
// internals is not allowed"); "'<filePath>' is a directory. Use list_files to
// browse it."; "'<filePath>' is gitignored (often local secrets or
// machine-specific config) and is not readable by the AI review";
// "Could not check whether '<filePath>' is gitignored, so it is not read:
// <why>" when git cannot answer; "Failed to read file: <error>". Only the first 256 KiB are read.
Result<std::string> repo_read_file(const std::string& repo_path, const std::string& file_path,
                                   std::optional<std::uint32_t> offset, std::optional<std::uint32_t> limit);

// What repo_read_file checks before it reads, with its texts: the path
// guards, the directory refusal and the ignore check; the file, held
// beneath the open root, when all pass. `tracked`: the root repository's
// index holds `file_path` (a hit of git grep), so when the path resolves to
// itself the root is not asked whether it ignores it (git's ignore rules
// never apply to a tracked path).
Result<RepoFile> reviewer_file(const std::string& repo_path, const std::string& file_path, bool tracked = false);

// The numbered window of a decoded text (the part of repo_read_file after the
// file was read); `cut` says the file was longer than what was decoded. Pure.
std::string number_lines(const std::string& text, bool cut, std::optional<std::uint32_t> offset,
                         std::optional<std::uint32_t> limit);

}  // namespace tw
