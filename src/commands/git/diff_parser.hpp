#pragma once
// Reading git's patch text (diff, show, stash show: unified diff with git's
// extended header lines) into the diff model.
//
// parse_unified_diff never fails: a line it does not recognise is skipped and
// text without a "diff --git" line gives an empty list. Files open at each
// "diff --git" line; hunks at each line beginning with "@@" inside a file,
// and run until the next hunk header, file header or the end of the text
// (the header's counts are not checked). Each DiffHunk keeps its raw header
// line in `header`.
//
// Hunk staging needs the bytes of each hunk, not only its parsed lines:
// split_patch cuts the same text at the same boundaries into the header part
// of each file (from its "diff --git" line up to its first hunk) and its
// hunks (from the "@@" line through the hunk's last line, line breaks kept).
// A file's header followed by one of its hunks is a patch that `git apply`
// accepts. The n-th PatchFile belongs to the n-th FileDiff of
// parse_unified_diff on the same text, and the n-th PatchHunk to the n-th
// DiffHunk.
//
// All functions are pure and thread-safe. The caller is expected to pass
// text already decoded as UTF-8 (run_git's output); quoted paths are decoded
// with invalid sequences replaced by U+FFFD.

#include <string>
#include <string_view>
#include <vector>

#include "commands/git/diff_model.hpp"

namespace tw {

std::vector<FileDiff> parse_unified_diff(std::string_view text);

// git's C-style quoting undone when the text is enclosed in double quotes
// (\" \\ \n \t, octal escapes of single bytes, any other escaped character
// as itself); otherwise the text unchanged.
std::string unquote_git_path(std::string_view text);

// A header path: trimmed of Unicode white space, unquoted, then without the
// two-character side prefix ("a/" or "b/") when it starts with it.
std::string strip_diff_path_prefix(std::string_view text, std::string_view prefix);

struct PatchHunk {
  std::string_view header;  // the "@@" line without its line break
  std::string_view text;    // the header line through the hunk's last line, line breaks included
};

struct PatchFile {
  std::string_view header;  // "diff --git" line up to the first hunk, line breaks included
  std::vector<PatchHunk> hunks;
  std::string_view text;    // the whole section of this file
};

// Views into `text`, which must outlive the result.
std::vector<PatchFile> split_patch(std::string_view text);

}  // namespace tw
