#pragma once
// The reviewer's "grep_repo" and "list_files" tools over git's view of the
// working tree. Both replies are texts for an AI model; the output of git is
// streamed and only the shown lines are held, whatever the repository's size.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tw {

inline constexpr std::size_t kGrepLineCap = 200;
inline constexpr std::size_t kListFileCap = 2000;
// A hit line is shown up to this many bytes (a minified file is one line).
inline constexpr std::size_t kGrepHitLineBytes = 500;
// A costly pattern (back-references) can run for minutes at full speed.
inline constexpr std::chrono::milliseconds kGrepTimeBound{30'000};

// `git grep --no-color -n -I -E -e <pattern> [-- <fileGlob>]`: the pattern always
// follows -e, so it is never read as an option, and the glob is a pathspec
// by design. "No matches found." when git finds nothing. Failures:
// "Not a valid git repository", "Search pattern must not be empty",
// "Failed to run git: <error>", "The search took longer than <bound> and was
// stopped; narrow the pattern or use file_glob", else git's trimmed standard
// error (or how git was ended, when a signal ended it). Paths are shown raw
// (core.quotePath=false, -z), each hit line cut at kGrepHitLineBytes.
Result<std::string> repo_grep(const std::string& repo_path, const std::string& pattern,
                              const std::optional<std::string>& file_glob,
                              std::chrono::milliseconds time_bound = kGrepTimeBound);

// `git -c core.quotePath=false ls-files -z`, names shown raw one a line, kept lines containing `filter` (both sides lower-cased
// with full Unicode case mapping). "No files found." when none is kept.
// Failures: "Not a valid git repository", "Failed to run git: <error>",
// else git's trimmed standard error.
Result<std::string> repo_list_files(const std::string& repo_path, const std::optional<std::string>& filter);

}  // namespace tw
