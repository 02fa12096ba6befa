#pragma once
// Staging, unstaging and discarding one hunk of one file.
//
// Every call reads the file's diff afresh, picks the hunk by its number and
// checks it against the header the interface displayed, then feeds a patch
// of the file's header and that one hunk to `git apply` on standard input.
// A hunk index or header from an older display is refused before anything
// is applied, and a failing apply step applies nothing (no --reject), so a
// refusal always leaves the index and the work tree as they were.
//
// The diff is the one the interface shows (local_diff_args), forced into
// one shape whatever the user's configuration: no colour, no external diff,
// three lines of context, and "a/" "b/" prefixes (with diff.noprefix the
// apply step's -p1 would otherwise strip a directory and patch a different
// file). A file whose shown diff is a text conversion is refused: its hunks
// are not bytes git can apply; the diff is read a second time, to compare,
// only when the path's `diff` attribute names a driver with a textconv
// command. Its one file section must name the requested path.
//
// Discarding works on the file's own bytes: the reversed hunk replaces its
// lines in the file as it is on disk, so every byte outside the hunk stays
// (git's reverse apply would pass the whole file through the clean and
// smudge conversions). A file that git's clean conversion would change
// (filters, line endings, encodings) is refused with kHunkConverted; a
// symbolic link, which no conversion touches, and a deleted file go
// through git's apply. The patch carries no "old mode"/"new mode" lines: a hunk changes
// content only, never the file's mode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace tw {

inline constexpr const char* kNoHunkChanges = "No changes found for this file. Refresh and try again.";
inline constexpr const char* kHunkGone =
    "This hunk no longer exists \xE2\x80\x94 the file changed on disk. Refresh and try again.";
inline constexpr const char* kHunkChanged = "This hunk changed on disk since it was displayed. Refresh and try again.";
inline constexpr const char* kHunkTextConv =
    "This file's diff is shown through a text conversion (textconv), so its hunks cannot be applied one by one. "
    "Stage, unstage or discard the whole file instead.";
inline constexpr const char* kHunkConverted =
    "This file is converted on its way into git (a clean filter, line-ending conversion or encoding), so "
    "discarding one hunk could change lines outside it. Discard the whole file instead.";
inline constexpr const char* kHunkOtherFile =
    "The diff of this file does not match the requested path. Refresh and try again.";

// The part of a hunk header that identifies the hunk: trimmed of Unicode
// white space and cut after its closing "@@" (git's function context goes).
std::string hunk_header_key(std::string_view header);

// Whether two headers name the same ranges; a range written without a count
// ("-3", "+1") counts as having the count 1, as the diff format defines.
bool hunk_headers_match(std::string_view a, std::string_view b);

// A path as git writes it in a diff header with core.quotepath=false:
// unchanged, or in double quotes with C escapes when it holds a control
// character, a double quote or a backslash (bytes above 0x7F stay raw).
std::string git_quoted_path(std::string_view path);

// The "diff --git" line git prints for an unrenamed file with the "a/" and
// "b/" prefixes. Compared whole, it names the file exactly: blanks at the
// ends of a name, tabs and quotes included.
std::string diff_git_line(std::string_view file_path);

enum class HunkSide {
  unstaged,  // the work tree against the index
  staged,    // the index against HEAD
};

// Reads the diff of `side`, checks the hunk and applies it with `git
// <apply_args>`. Failures: run_git's message for the diff; kHunkTextConv,
// kNoHunkChanges,
// kHunkOtherFile, kHunkGone, kHunkChanged (in this order of checking);
// for a discard (no --cached in `apply_args`) kHunkConverted, kHunkChanged
// when the file no longer holds the hunk, "Failed to read/write <file>: ...";
// "Failed to execute git: <error>"; the apply step's trimmed standard error,
// else "git <apply_args joined by blanks> failed".
Status apply_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                  const std::optional<std::string>& expected_header, HunkSide side,
                  const std::vector<std::string>& apply_args);

// A failed apply step: its trimmed standard error, else "git <apply_args
// joined by blanks> failed". Standard output and the exit code are not used.
std::string apply_failure_message(const ProcessOutcome& outcome, const std::vector<std::string>& apply_args);

// The three commands, each checking the repository first, then the path
// with validate_entry_path.
Status stage_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                  const std::optional<std::string>& expected_header);
Status unstage_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                    const std::optional<std::string>& expected_header);
Status discard_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                    const std::optional<std::string>& expected_header);

}  // namespace tw
